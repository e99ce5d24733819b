#include "rules/rulefile.h"

#include "rules/messages.h"
#include "rules/patternlimits.h"

#include <json/reader.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

// Read as a stream to its end, so that pipes and devices work as rule files too.
std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw cantRead(path);
    std::string text;
    std::vector<char> chunk(1 << 16);
    while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0)
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    // A directory opens but fails on the first read; that is bad() as well.
    if (file.bad())
        throw cantRead(path);
    return text;
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Past the string that opens at `pos`, or npos when it is not closed.
std::size_t skipString(const std::string& text, std::size_t pos)
{
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string::npos;
}

// Past the comment that opens at `pos`, or npos when it is not a closed comment.
std::size_t skipComment(const std::string& text, std::size_t pos)
{
    if (pos + 1 >= text.size())
        return std::string::npos;
    if (text[pos + 1] == '*') {
        const std::size_t close = text.find("*/", pos + 2);
        return close == std::string::npos ? close : close + 2;
    }
    if (text[pos + 1] == '/') {
        const std::size_t lineEnd = text.find_first_of("\r\n", pos + 2);
        return lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    }
    return std::string::npos;
}

bool endsToken(char c)
{
    return isJsonSpace(c) || c == '\0' || std::string_view(",:[]{}\"/").find(c) != std::string_view::npos;
}

// Where the first comment stands directly after an array element or an object member's value,
// or npos. The JSON reader refuses `[1 /*x*/ 2]` by itself but accepts `[1 /*x*/, 2]`; a rule
// file must have the comment after the comma instead, so that a comment always stands where a
// value or a member may begin. Only the text up to that comment needs to be well formed for the
// answer to count: the reader itself judges everything before it.
std::size_t findCommentAfterValue(const std::string& text)
{
    enum class Expect { value, name, colon, separator };
    std::vector<char> open;
    Expect expect = Expect::value;
    // After a value: inside a container a separator must follow; the root value ends the scan.
    const auto valueDone = [&] {
        expect = Expect::separator;
        return !open.empty();
    };
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && isJsonSpace(text[pos]))
            ++pos;
        if (pos == text.size() || text[pos] == '\0')
            return std::string::npos;
        const char c = text[pos];
        switch (c) {
        case '/':
            if (expect == Expect::separator)
                return pos;
            pos = skipComment(text, pos);
            if (pos == std::string::npos)
                return pos;
            break;
        case '"':
            pos = skipString(text, pos);
            if (pos == std::string::npos)
                return pos;
            if (expect == Expect::name)
                expect = Expect::colon;
            else if (!valueDone())
                return std::string::npos;
            break;
        case '[':
        case '{':
            open.push_back(c);
            expect = c == '[' ? Expect::value : Expect::name;
            ++pos;
            break;
        case ']':
        case '}':
            if (open.empty())
                return std::string::npos;
            open.pop_back();
            ++pos;
            if (!valueDone())
                return std::string::npos;
            break;
        case ',':
            if (open.empty())
                return std::string::npos;
            expect = open.back() == '[' ? Expect::value : Expect::name;
            ++pos;
            break;
        case ':':
            expect = Expect::value;
            ++pos;
            break;
        default:
            while (pos < text.size() && !endsToken(text[pos]))
                ++pos;
            if (!valueDone())
                return std::string::npos;
            break;
        }
    }
}

// A line after the reader's words that says what to write instead, for the faults that rule
// writers meet most; empty for the others.
std::string parseHint(const std::string& errors, bool atComment)
{
    if (atComment)
        return "\nHint: nothing is missing, but a comment may only stand where a value or a member may begin, "
               "and this one follows a value; move it after the ',' that follows the value, or, after the last "
               "one, to the line above that value.";
    if (errors.find("Bad escape sequence in string") != std::string::npos)
        return "\nHint: in JSON a backslash is written \\\\, so the regular expression \\[ex\\] is written "
               "\"\\\\[ex\\\\]\" in the rule file.";
    return std::string();
}

Json::Value parseDocument(const std::string& text, const std::string& path)
{
    const std::string failedToParse = "Failed to parse " + path + " file\n";
    // Cut the text where a comment stands in place of a separator: the reader then reports the
    // missing separator at exactly that place, unless it finds an earlier fault.
    const std::size_t comment = findCommentAfterValue(text);
    const std::size_t length = std::min(comment, text.size());

    Json::Reader reader;
    Json::Value root;
    bool parsed = false;
    try {
        parsed = reader.parse(text.data(), text.data() + length, root, true);
    } catch (const Json::Exception&) {
        // The reader gives up on deep nesting by throwing instead of reporting a place.
        throw std::runtime_error(failedToParse +
                                 "  Arrays and objects are nested more than 1000 deep.");
    }
    if (!parsed || comment != std::string::npos) {
        std::string errors = reader.getFormattedErrorMessages();
        if (!errors.empty() && errors.back() == '\n')
            errors.pop_back();
        const std::vector<Json::Reader::StructuredError> faults = reader.getStructuredErrors();
        const bool atComment = comment != std::string::npos && !faults.empty() &&
                               static_cast<std::size_t>(faults.front().offset_start) >= comment;
        throw std::runtime_error(failedToParse + errors + parseHint(errors, atComment));
    }
    return root;
}

// The document's member `key`; a null value when it has none.
const Json::Value& member(const Json::Value& document, const char* key)
{
    static const Json::Value none;
    if (!document.isObject())
        return none;
    return document[key];
}

bool isEmptyObject(const Json::Value& value)
{
    return value.isObject() && value.empty();
}

// Refuses a regular expression that QRegExp can't compile and match safely (see patternlimits.h).
void checkExpression(const Rule& rule, const std::string& wrongRule)
{
    if (rule.kind != "regexp")
        return;
    const std::string fault = patternFault(rule.pattern);
    if (!fault.empty())
        throw std::runtime_error(wrongRule + " " + fault);
}

// The reader accepts any JSON document; refuse the shapes that are neither rule sets nor rules
// before the conversion starts, instead of guessing what they mean.
void checkLayout(const std::string& path, const Json::Value& document)
{
    const std::string wrong = "Wrong rule file " + path + ": ";
    if (!document.isNull() && !document.isObject())
        throw std::runtime_error(wrong + "the document is " + describeValue(document) +
                                 ", not an object of rule sets");
    for (const char* key : {dslCardsKey, dslVariantsKey, unicodeKey, mergeHeadwordsKey, dslAbbreviationsKey}) {
        const Json::Value& flag = member(document, key);
        if (!flag.isNull() && !flag.isBool())
            throw std::runtime_error(wrong + "\"" + key + "\" is " + describeValue(flag) + ", not true, false or null");
    }
    for (const char* key : {dslVariantsKey, mergeHeadwordsKey, dslAbbreviationsKey}) {
        const Json::Value& flag = member(document, key);
        if (flag.isBool() && flag.asBool() && !readsDslCards(document))
            throw std::runtime_error(wrong + "\"" + key + "\" is true, which needs \"" + dslCardsKey + "\": true");
    }
    const Json::Value& separator = member(document, mergeSeparatorKey);
    if (!separator.isNull() && !separator.isString())
        throw std::runtime_error(wrong + "\"" + mergeSeparatorKey + "\" is " + describeValue(separator) +
                                 ", not a string or null");
    for (const char* key : {wordRulesKey, lineRulesKey, blockRulesKey}) {
        const Json::Value& rules = ruleSet(document, key);
        if (rules.isObject() && !rules.empty())
            throw std::runtime_error(wrong + "\"" + key + "\" is " + describeValue(rules) +
                                     ", not an array of rules");
        if (!rules.isArray())
            continue;
        for (Json::ArrayIndex i = 0; i < rules.size(); ++i) {
            const std::string wrongRule = wrong + "rule " + std::to_string(i + 1) + " of \"" + key + "\"";
            const Json::Value& rule = rules[i];
            if (!rule.isArray() && !rule.isNull() && !isEmptyObject(rule))
                throw std::runtime_error(wrongRule + " is " + describeValue(rule) +
                                         ", not an array such as [\"pattern\", \"replacement\", \"regexp\", false]");
            checkExpression(readRule(rules, i), wrongRule);
        }
    }
}

std::string elementText(const Json::Value& element)
{
    if (element.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        element.getString(&begin, &end);
        return std::string(begin, std::find(begin, end, '\0'));
    }
    if (element.isBool())
        return element.asBool() ? "true" : "false";
    return std::string();
}

bool elementTruth(const Json::Value& element)
{
    switch (element.type()) {
    case Json::nullValue:
        return false;
    case Json::booleanValue:
        return element.asBool();
    case Json::intValue:
        return element.asLargestInt() != 0;
    case Json::uintValue:
        return element.asLargestUInt() != 0;
    case Json::realValue:
        return element.asDouble() != 0.0;
    case Json::stringValue:
        return !elementText(element).empty();
    case Json::arrayValue:
    case Json::objectValue:
        return !element.empty();
    }
    return false;
}

} // namespace

std::string describeValue(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return "null";
    case Json::booleanValue:
        return value.asBool() ? "true" : "false";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        return "a number";
    case Json::stringValue:
        return "a string";
    case Json::arrayValue:
        return "an array";
    case Json::objectValue:
        return value.empty() ? "an empty object" : "an object with members";
    }
    return "a value";
}

std::string readRuleFile(const std::string& path)
{
    return readWholeFile(path);
}

Json::Value loadRuleFile(const std::string& path)
{
    return parseRuleFile(readRuleFile(path), path);
}

Json::Value parseRuleFile(const std::string& text, const std::string& path)
{
    Json::Value document = parseDocument(text, path);
    checkLayout(path, document);
    return document;
}

const Json::Value& ruleSet(const Json::Value& document, const char* key)
{
    return member(document, key);
}

bool readsDslCards(const Json::Value& document)
{
    const Json::Value& cards = member(document, dslCardsKey);
    return cards.isBool() && cards.asBool();
}

bool readsUnicode(const Json::Value& document)
{
    const Json::Value& unicode = member(document, unicodeKey);
    return unicode.isBool() && unicode.asBool();
}

bool readsDslVariants(const Json::Value& document)
{
    const Json::Value& variants = member(document, dslVariantsKey);
    return variants.isBool() && variants.asBool();
}

bool mergesHeadwords(const Json::Value& document)
{
    const Json::Value& merge = member(document, mergeHeadwordsKey);
    return merge.isBool() && merge.asBool();
}

bool readsDslAbbreviations(const Json::Value& document)
{
    const Json::Value& abbreviations = member(document, dslAbbreviationsKey);
    return abbreviations.isBool() && abbreviations.asBool();
}

std::string mergeSeparator(const Json::Value& document)
{
    const Json::Value& separator = member(document, mergeSeparatorKey);
    return separator.isString() ? elementText(separator) : std::string(" | ");
}

Rule readRule(const Json::Value& rules, Json::ArrayIndex index)
{
    Rule rule;
    if (!rules.isArray())
        return rule;
    const Json::Value& elements = rules[index];
    if (!elements.isArray())
        return rule;
    rule.pattern = elementText(elements[0]);
    rule.replacement = elementText(elements[1]);
    rule.kind = elementText(elements[2]);
    rule.minimal = elementTruth(elements[3]);
    return rule;
}
