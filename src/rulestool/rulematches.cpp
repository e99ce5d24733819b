/*
 * Finds again where a rule matched in a text and what it put there. ruleMatches searches by plain
 * text or by QRegExp, then rebuilds the text from the matches and compares it with what the rule
 * really made, giving up the matches if the two differ. Matches of an expression also get a
 * shortened form for display.
 */
#include "rulestool/rulematches.h"

namespace {

// A group of at least this many characters that the replacement puts back is shown as "…".
constexpr int elidedGroupLength = 8;

// The replacement of the match that `expression` has just found, its back-references expanded.
QString replacementOf(const PreparedRule& rule, const QRegExp& expression)
{
    if (!rule.backReferences)
        return rule.replacement;
    QString expanded;
    // Group 0 marks a piece of the replacement's own text; any other number is the group to put
    // in.
    for (const ReplacementPiece& piece : rule.pieces)
        expanded += piece.group != 0 ? expression.cap(piece.group) : rule.replacement.mid(piece.start, piece.length);
    return expanded;
}

std::vector<RuleMatch> plainMatches(const QString& pattern, const QString& replacement, const QString& text)
{
    std::vector<RuleMatch> matches;
    // An empty pattern is found everywhere and would never move the search on, so the loop below
    // wouldn't end.
    if (pattern.isEmpty())
        return matches;
    // The search resumes behind the match, so matches don't overlap: "aa" is found once in "aaa".
    for (TextIndex at = text.indexOf(pattern); at >= 0; at = text.indexOf(pattern, at + pattern.size()))
        matches.push_back({at, pattern.size(), replacement, QStringList{pattern}, QStringList{replacement}});
    return matches;
}

// Cuts the match and its replacement where the longest group that the replacement puts back
// stands, if it is long.
void elideLongestGroup(RuleMatch& match, const PreparedRule& rule, const QRegExp& expression)
{
    match.shownMatch = QStringList{expression.cap(0)};
    match.shownReplacement = QStringList{match.replacement};
    int longest = 0;
    // One below the limit, so that the strict comparison lets in a group of exactly 8 characters.
    // Of groups equally long, the first is kept.
    TextIndex longestSize = elidedGroupLength - 1;
    for (const ReplacementPiece& piece : rule.pieces) {
        if (piece.group != 0 && expression.cap(piece.group).size() > longestSize) {
            longest = piece.group;
            longestSize = expression.cap(piece.group).size();
        }
    }
    if (longest == 0)
        return;
    // pos counts from the start of the text: for a match at 10 with the group at 13, the cut is
    // after 3 characters.
    const TextIndex at = expression.pos(longest) - match.start;
    match.shownMatch = QStringList{expression.cap(0).left(at), expression.cap(0).mid(at + longestSize)};
    // Each use of the group starts a new part, so a replacement that puts it back twice has three
    // parts.
    match.shownReplacement = QStringList{QString()};
    for (const ReplacementPiece& piece : rule.pieces) {
        if (piece.group == longest)
            match.shownReplacement.append(QString());
        else if (piece.group != 0)
            match.shownReplacement.back() += expression.cap(piece.group);
        else
            match.shownReplacement.back() += rule.replacement.mid(piece.start, piece.length);
    }
}

std::vector<RuleMatch> expressionMatches(const PreparedRule& rule, const QString& text)
{
    std::vector<RuleMatch> matches;
    QRegExp expression;
    expression.setMinimal(rule.minimal);
    expression.setPattern(rule.pattern);
    int index = 0;
    // The end of the text is included, as an empty match can stand there.
    while (index <= text.size()) {
        // With CaretAtZero, ^ matches at the start of the text only, not wherever the search
        // resumes.
        index = expression.indexIn(text, index, QRegExp::CaretAtZero);
        if (index == -1)
            break;
        const int matched = expression.matchedLength();
        // The captures belong to the latest search, so both the replacement and the shown form are
        // taken before the next one.
        RuleMatch match{index, matched, replacementOf(rule, expression), QStringList(), QStringList()};
        elideLongestGroup(match, rule, expression);
        matches.push_back(match);
        // An empty match moves on by one, or it would be found forever: x* in "ab" matches at 0, 1
        // and 2.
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
    // Text between matches is copied over unchanged; `copied` is the end of the last match.
    // Without matches this gives `before` itself.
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
