#include "rulestool/rulematches.h"

namespace {

// The replacement of the match that `expression` has just found, its back-references expanded.
QString replacementOf(const PreparedRule& rule, const QRegExp& expression)
{
    if (!rule.backReferences)
        return rule.replacement;
    QString expanded;
    for (const ReplacementPiece& piece : rule.pieces)
        expanded += piece.group != 0 ? expression.cap(piece.group) : rule.replacement.mid(piece.start, piece.length);
    return expanded;
}

std::vector<RuleMatch> plainMatches(const QString& pattern, const QString& replacement, const QString& text)
{
    std::vector<RuleMatch> matches;
    if (pattern.isEmpty())
        return matches;
    for (TextIndex at = text.indexOf(pattern); at >= 0; at = text.indexOf(pattern, at + pattern.size()))
        matches.push_back({at, pattern.size(), replacement});
    return matches;
}

std::vector<RuleMatch> expressionMatches(const PreparedRule& rule, const QString& text)
{
    std::vector<RuleMatch> matches;
    QRegExp expression = rule.expression;
    int index = 0;
    while (index <= text.size()) {
        index = expression.indexIn(text, index, QRegExp::CaretAtZero);
        if (index == -1)
            break;
        const int matched = expression.matchedLength();
        matches.push_back({index, matched, replacementOf(rule, expression)});
        index += matched == 0 ? 1 : matched;
    }
    return matches;
}

} // namespace

std::optional<std::vector<RuleMatch>> ruleMatches(const PreparedRule& rule, const QString& before,
                                                  const QString& after)
{
    const std::vector<RuleMatch> matches = !rule.regexp  ? plainMatches(rule.pattern, rule.replacement, before)
                                           : rule.literal ? plainMatches(rule.literalText, rule.replacement, before)
                                                          : expressionMatches(rule, before);
    QString made;
    TextIndex copied = 0;
    for (const RuleMatch& match : matches) {
        made += before.mid(copied, match.start - copied);
        made += match.replacement;
        copied = match.start + match.length;
    }
    made += before.mid(copied);
    if (made != after)
        return std::nullopt;
    return matches;
}
