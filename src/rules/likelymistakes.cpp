#include "rules/likelymistakes.h"

#include "rules/applyrules.h"
#include "rules/messages.h"
#include "rules/patternlimits.h"

#include <QRegExp>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace {

// The names of the DSL tags that a class may be mistaken for; "*" and "'" are left out, as "[*]"
// and "[']" are the usual way to write those characters in a regular expression.
constexpr std::string_view tagNames[] = {"m",   "trn", "!trs", "trs", "i",   "b",   "u",   "c",  "lang", "p",
                                         "ex",  "com", "ref",  "url", "sub", "sup", "t",   "s",  "video"};

bool isTagName(std::string_view name)
{
    if (name.size() == 2 && name[0] == 'm' && std::isdigit(static_cast<unsigned char>(name[1])))
        return true;
    return std::find(std::begin(tagNames), std::end(tagNames), name) != std::end(tagNames);
}

// A tag's text between its brackets: a name, "/" before it for a closing tag, and for an opening
// one its attributes after a blank ("c darkgreen", "lang id=1033").
bool isTagText(std::string_view text)
{
    const bool closing = !text.empty() && text[0] == '/';
    if (closing)
        text.remove_prefix(1);
    const std::size_t blank = text.find(' ');
    if (blank != std::string_view::npos && (closing || blank == 0))
        return false;
    return isTagName(text.substr(0, blank));
}

// Where the class that opens at `open` closes, or npos: a "]" right after "[" or "[^" belongs to
// the class, and a backslash escapes the character after it.
std::size_t classEnd(std::string_view pattern, std::size_t open)
{
    std::size_t i = open + 1;
    if (i < pattern.size() && pattern[i] == '^')
        ++i;
    if (i < pattern.size() && pattern[i] == ']')
        ++i;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == '\\')
            ++i;
        else if (pattern[i] == ']')
            return i;
    }
    return std::string_view::npos;
}

// A group of a pattern: where it opens and closes, and whether it holds "|" outside its own
// groups and classes.
struct Group {
    std::size_t open;
    std::size_t close;
    bool alternative;
};

// The groups of the pattern that close, in the order they close, found in one pass.
std::vector<Group> groupsOf(std::string_view pattern)
{
    std::vector<Group> groups;
    std::vector<Group> open;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            const std::size_t end = classEnd(pattern, i);
            if (end == std::string_view::npos)
                break;
            i = end;
        } else if (c == '(') {
            open.push_back({i, std::string_view::npos, false});
        } else if (c == ')' && !open.empty()) {
            open.back().close = i;
            groups.push_back(open.back());
            open.pop_back();
        } else if (c == '|' && !open.empty()) {
            open.back().alternative = true;
        }
    }
    return groups;
}

bool repeatsAt(std::string_view pattern, std::size_t i)
{
    return i < pattern.size() && (pattern[i] == '+' || pattern[i] == '*');
}

bool hasRange(std::string_view text)
{
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '-' && std::isalnum(static_cast<unsigned char>(text[i - 1])) &&
            std::isalnum(static_cast<unsigned char>(text[i + 1])))
            return true;
    }
    return false;
}

// True when QRegExp takes the pattern; one that the converter would refuse to give it as an
// expression counts as not valid.
bool isValidExpression(const Rule& rule)
{
    return patternFault(rule.pattern).empty() && QRegExp(textFromBytes(rule.pattern)).isValid();
}

// The first part of the pattern that plain text rarely holds and a regular expression often
// does (see plainTextLikeRegexp); empty when there is none.
std::string_view regexpEvidence(std::string_view pattern)
{
    for (const Group& group : groupsOf(pattern)) {
        if (group.alternative)
            return pattern.substr(group.open, group.close + 1 - group.open);
        if (repeatsAt(pattern, group.close + 1))
            return pattern.substr(group.open, group.close + 2 - group.open);
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            if (std::string_view("sSdDwWbB").find(pattern[i + 1]) != std::string_view::npos)
                return pattern.substr(i, 2);
            ++i;
        } else if (c == '[') {
            const std::size_t end = classEnd(pattern, i);
            if (end == std::string_view::npos)
                break;
            const std::string_view text = pattern.substr(i + 1, end - i - 1);
            if ((text.size() > 1 && text[0] == '^') || hasRange(text))
                return pattern.substr(i, end + 1 - i);
            if (repeatsAt(pattern, end + 1))
                return pattern.substr(i, end + 2 - i);
            i = end;
        } else if (c == '.' && repeatsAt(pattern, i + 1)) {
            return pattern.substr(i, 2);
        }
    }
    return std::string_view();
}

// The text with a TAB and a line feed written as JSON writes them, so that a message stays on
// one line.
std::string shownOnOneLine(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\t')
            shown += "\\t";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown;
}

// The text with each backslash doubled, as a JSON string writes it.
std::string jsonEscaped(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

std::vector<LikelyMistake> plainTextLikeRegexp(const Rule& rule)
{
    if (!rule.kind.empty())
        return {};
    const std::string_view evidence = regexpEvidence(rule.pattern);
    if (evidence.empty() || !isValidExpression(rule))
        return {};
    return {{"plain-text-like-regexp",
             "the rule has no kind, so its pattern is plain text, but " + quoted(evidence) +
                 " reads as a regular expression and rarely stands in plain text",
             "add \"regexp\" as the rule's third element"}};
}

bool readsAsRegexp(const Rule& rule)
{
    if (!rule.kind.empty())
        return false;
    const std::string_view pattern = rule.pattern;
    bool special = false;
    for (std::size_t i = 0; i < pattern.size() && !special; ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            special = i + 1 < pattern.size() && std::isalnum(static_cast<unsigned char>(pattern[i + 1]));
            ++i;
        } else if (c == '[') {
            const std::size_t end = classEnd(pattern, i);
            special = end == std::string_view::npos || !isTagText(pattern.substr(i + 1, end - i - 1));
            if (!special)
                i = end;
        } else {
            special = std::string_view("()|*+").find(c) != std::string_view::npos;
        }
    }
    return special && isValidExpression(rule);
}

std::vector<LikelyMistake> tagWrittenAsClass(const Rule& rule)
{
    std::vector<LikelyMistake> mistakes;
    if (rule.kind != "regexp")
        return mistakes;
    const std::string_view pattern = rule.pattern;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            ++i;
            continue;
        }
        if (pattern[i] != '[')
            continue;
        const std::size_t end = classEnd(pattern, i);
        if (end == std::string_view::npos)
            break;
        const std::string_view text = pattern.substr(i + 1, end - i - 1);
        if (isTagText(text)) {
            const std::string tag = "\\[" + std::string(text) + "\\]";
            mistakes.push_back({"tag-as-class",
                                "the class " + quoted(pattern.substr(i, end + 1 - i)) +
                                    " matches any one of its characters, not the DSL tag",
                                "write " + jsonEscaped(tag) + " in the rule file, the expression " + tag});
        }
        i = end;
    }
    return mistakes;
}

std::vector<LikelyMistake> foreignReferences(const Rule& rule)
{
    std::vector<LikelyMistake> mistakes;
    if (rule.kind != "regexp")
        return mistakes;
    const std::string& replacement = rule.replacement;
    for (std::size_t i = 0; i + 1 < replacement.size(); ++i) {
        if (replacement[i] != '$')
            continue;
        const char next = replacement[i + 1];
        std::size_t length = 2;
        std::string hint;
        if (std::isdigit(static_cast<unsigned char>(next))) {
            hint = std::string("write \\") + next + ", in the rule file \"\\\\" + next + "\"";
        } else if (next == '{') {
            const std::size_t close = replacement.find('}', i + 2);
            if (close == std::string::npos)
                break;
            length = close + 1 - i;
            const std::string group = replacement.substr(i + 2, close - i - 2);
            hint = group.size() == 1 && std::isdigit(static_cast<unsigned char>(group[0]))
                       ? "write \\" + group + ", in the rule file \"\\\\" + group + "\""
                       : std::string("name the group by its number: write \\1 to \\9");
        } else if (next == '&') {
            hint = "put the whole pattern in a group, ( and ), and write \\1, in the rule file \"\\\\1\"";
        } else {
            continue;
        }
        mistakes.push_back({"foreign-reference",
                            quoted(replacement.substr(i, length)) +
                                " in the replacement refers to a group as Perl and JavaScript do; here it stays "
                                "as written",
                            hint});
        i += length - 1;
    }
    return mistakes;
}

std::vector<LikelyMistake> blockLineFeedLost(const Rule& rule, const TextEncoding& encoding)
{
    Json::Value rules(Json::arrayValue);
    Json::Value& element = rules.append(Json::Value(Json::arrayValue));
    element.append(rule.pattern);
    element.append(rule.replacement);
    element.append(rule.kind);
    element.append(rule.minimal);
    PreparedRules prepared = prepareRules(rules, encoding);
    for (const char* block : {"\tword\n", "\tone \n\ttwo\t\n", "\t[m1]x[/m]\n"}) {
        QString text = QString::fromLatin1(block);
        applyRules(prepared, text);
        if (!text.endsWith(QLatin1Char('\n')))
            return {{"block-line-feed",
                     "the rule makes " + quoted(shownOnOneLine(bytesFromText(text, encoding))) + " of the block " +
                         quoted(shownOnOneLine(block)) +
                         ": the block's final line feed, which ends the entry line, is gone, so the next entry "
                         "line runs on",
                     "anchor before \\n: end the pattern with (?=\\n) where it ends with $, and leave \\n out of "
                     "its classes, as [ \\t] in place of \\s"}};
    }
    return {};
}

std::string invalidExpressionHint(const std::string& pattern)
{
    for (const char* lazy : {"*?", "+?", "??", "}?"}) {
        if (pattern.find(lazy) != std::string::npos)
            return std::string("QRegExp has no lazy quantifier such as \"") + lazy +
                   "\": write it without the \"?\" and set the rule's minimal flag, its fourth element, to true";
    }
    return std::string();
}

