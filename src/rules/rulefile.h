#pragma once

#include <json/value.h>

#include <string>

// The keys of the three rule sets in a rule file.
inline constexpr const char* wordRulesKey = "word_part_replace";
inline constexpr const char* lineRulesKey = "dsl_translation_line_replace";
inline constexpr const char* blockRulesKey = "translation_part_replace";

// The member that switches card reading on: true, or absent, null or false for the line model.
inline constexpr const char* dslCardsKey = "dsl_cards";

// The member that switches the Unicode mode on: true, or absent, null or false for the byte
// model.
inline constexpr const char* unicodeKey = "unicode";
// The member that expands the optional parts of headwords in card reading: true, or absent, null
// or false to leave them as written.
inline constexpr const char* dslVariantsKey = "dsl_variants";
// The member that merges the entry lines of one headword next to each other in the output into
// one line: true, or absent, null or false to write each as it is made; and the string that
// stands between the translations it joins.
inline constexpr const char* mergeHeadwordsKey = "merge_headwords";
inline constexpr const char* mergeSeparatorKey = "merge_separator";
// The member that explains the labels of "[p]...[/p]" from the abbreviation file beside the
// source in card reading: true, or absent, null or false to leave them as written.
inline constexpr const char* dslAbbreviationsKey = "dsl_abbreviations";

// The rule file read when the command line names none.
inline constexpr const char* defaultRuleFilePath = "tarvolex.cfg";

// One rule of a rule set: ["pattern", "replacement", "kind", minimal].
struct Rule {
    std::string pattern;
    std::string replacement;
    std::string kind;
    bool minimal = false;
};

// Reads and parses the rule file into the rule document. Throws std::runtime_error with the
// message for the user when the file can't be read, doesn't parse or holds something that is
// not a rule set or a rule.
Json::Value loadRuleFile(const std::string& path);

// The bytes of the rule file at `path`, read to its end. Throws std::runtime_error ("can't read"
// and the path) when it can't be read.
std::string readRuleFile(const std::string& path);

// Parses `text`, the bytes of the rule file at `path`, as loadRuleFile does; `path` only names
// the file in the messages.
Json::Value parseRuleFile(const std::string& text, const std::string& path);

// The rule set under `key`; a null value when the document has none.
const Json::Value& ruleSet(const Json::Value& document, const char* key);

// True when the document's "dsl_cards" is true: the source is read as DSL cards, where headword
// lines in a row share the body after them, a body line may be indented by spaces and "~" in it
// stands for the card's first headword.
bool readsDslCards(const Json::Value& document);

// True when the document's "unicode" is true: texts hold the source's characters instead of
// its bytes, the rule file's strings are read as UTF-8 characters, a source is read in UTF-8 or
// in the code page it names, and entry lines are written in UTF-8.
bool readsUnicode(const Json::Value& document);
// True when the document's "dsl_variants" is true: with card reading, a headword line with
// optional parts gives an entry line for each of its variants.
bool readsDslVariants(const Json::Value& document);
// True when the document's "merge_headwords" is true: with card reading, entry lines of the same
// headword next to each other are written as one.
bool mergesHeadwords(const Json::Value& document);
// True when the document's "dsl_abbreviations" is true: with card reading, a label "[p]...[/p]"
// that the source's abbreviation file explains carries its meaning as a title.
bool readsDslAbbreviations(const Json::Value& document);
// The document's "merge_separator" up to its first NUL, or " | " when it has none.
std::string mergeSeparator(const Json::Value& document);

// The JSON value's kind as the messages name it: "null", "true", "false", "a number", "a string",
// "an array", "an empty object" or "an object with members".
std::string describeValue(const Json::Value& value);

// Rule `index` of `rules`, each element read by its JSON type: a missing element, null, a
// number, an array or an object is empty text; true and false are "true" and "false"; a string
// is its bytes up to the first NUL. As the minimal flag, a value is true unless it is missing,
// null, false, zero, or an empty string, array or object.
Rule readRule(const Json::Value& rules, Json::ArrayIndex index);
