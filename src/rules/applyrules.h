#pragma once

#include "rules/expressiontree.h"
#include "rules/re2search.h"
#include "rules/ruleobserver.h"
#include "rules/text.h"

#include <QRegExp>
#include <QString>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A piece of a replacement: `length` of its characters from `start`, or, when `group` is not
// zero, what that group of the expression matched.
struct ReplacementPiece {
    int group = 0;
    int start = 0;
    int length = 0;
};

// One rule, read and compiled once for a whole run. Nothing in it changes as it is applied, so
// every thread that applies it shares it.
struct PreparedRule {
    bool regexp = false;
    bool minimal = false;
    QString pattern;
    QString replacement;
    // For a regular expression, the place of its QRegExp among those of the thread that applies
    // the rules (PreparedRules::expressions); -1 for a rule of plain text.
    int expression = -1;
    // The bytes that every match begins with, so a text without them is left as it is at once:
    // the pattern of a rule of plain text, the literal start of every match of an expression.
    // In the Unicode mode, the search bytes of that text (see appendSearchBytes).
    std::string requiredBytes;
    // For a rule of plain text or an expression of literal characters, set when each place of
    // `requiredBytes` in a text's bytes is a place of the text it searches for (see
    // bytesStandAlone), which is then looked for in the bytes.
    bool requiredBytesAlone = false;
    // The replacement's bytes, as a text's are made (see appendSearchBytes), and whether they
    // stand for each of its characters: a rule of plain text then rewrites a text's bytes as it
    // rewrites the text.
    std::string replacementBytes;
    bool replacementSearchable = true;
    // Set for an expression of nothing but literal characters (see literalPattern), which is
    // searched for as a plain-text rule searches for `literalText`.
    bool literal = false;
    QString literalText;
    // Set when the replacement names a group of the expression; each match is then replaced
    // before the next search, and `pieces` holds the replacement cut at its back-references.
    bool backReferences = false;
    std::vector<ReplacementPiece> pieces;
    // Set when no search can look at the character before where it starts, as "\b" and "\B"
    // do. Whatever has been replaced, the text after it is still the text the rule began with,
    // so every search can run on that text and the result is built in one pass.
    bool onePass = false;
    // RE2 on the text's Latin-1 bytes, or in the Unicode mode on its search bytes where they
    // can stand in for it, set where it finds exactly the matches that QRegExp finds (see
    // re2search.h); the rule's searches are then RE2's, and QRegExp only takes the groups of a
    // match that RE2 has found.
    std::shared_ptr<const re2::RE2> fast;
    // With `fast`, set when the match alone tells what each group that the replacement names
    // holds, at `spans[group]`; QRegExp is then not needed at all.
    bool groupsFromMatch = false;
    // With `fast`, how its matches begin: a search for one may start where the next can begin.
    MatchStart start;
    // With `fast`, set when RE2 may try to match anchored where `requiredBytes` stand, which spares
    // it the search backwards for the start of a match: when they are not too common to try at
    // each. Once a try fails in a text, RE2 searches the rest of it, since a try may read as far
    // as the text's end before it fails, and trying at each place could read the text over and
    // over.
    bool anchoredAtRequired = false;
    std::vector<GroupSpan> spans;
    // With `fast`, the texts that every match is one of, longest first, where they are few (see
    // matchTexts): the first place where one stands is then looked for in place of RE2's search.
    std::vector<std::string> matchTexts;
    // With `fast`, the parts of a pattern that is a sequence matched without going back (see
    // sequenceParts): tried where a match can begin in place of RE2's try, and telling where its
    // groups lie in each match; for each group, the part that it is, from 1, or 0.
    std::vector<SequencePart> sequence;
    std::vector<std::size_t> sequenceParts;
    // Set when a group that the replacement names lies in the match as its part does, not at
    // the same place in every match.
    bool spansFromSequence = false;
    // Set when the sequence follows a "^": it is then tried where the text begins, and only there.
    bool sequenceAnchored = false;
    // With `fast`, for a pattern that matches a whole text beginning with these bytes, as
    // "^\t(.*)$" (see wholeTextPrefix): a text is then matched by comparing its beginning.
    std::optional<std::string> wholeTextPrefix;
    // With `fast`, bytes that every match holds, where they are more than `requiredBytes`
    // (see requiredRun): a text without them is left as it is at once.
    std::string heldBytes;
    // With `fast`, for a pattern that refuses a text right after its beginning, as
    // "^\t(?!<div )" (see leadingRefusal): the bytes of that text, and how far into a match
    // they stand. `fast` and the facts above are then those of the pattern without the
    // lookahead, and a match where the bytes stand is passed over.
    std::string refusedBytes;
    std::size_t refusedAt = 0;
    // Otherwise, where it can be told, RE2 for a pattern that matches wherever the expression
    // matches: a text without a match of it is left as it is at once. RE2 is safe to search from
    // several threads at once.
    std::shared_ptr<const re2::RE2> filter;
};

// A rule set as one thread applies it.
struct PreparedRules {
    // Shared, read-only, by every thread that applies the rule set.
    std::shared_ptr<const std::vector<PreparedRule>> rules = std::make_shared<const std::vector<PreparedRule>>();
    // This thread's own QRegExp for each rule that has one: a QRegExp keeps its last match in
    // itself, so one can't be shared between threads.
    std::vector<QRegExp> expressions;
    // Beside each, this thread's own copy of the rule's RE2 (`fast` or `filter`), or none: RE2
    // may be searched from several threads at once, but each search takes a lock in the object
    // and works in its cache, which workers sharing one object contend for.
    std::vector<std::shared_ptr<const re2::RE2>> re2;
    // The text a rule writes its result into, then swaps with the text it rewrote: the buffer of
    // one rule's text is the next one's, instead of one made and freed for each.
    QString rewritten;
    // Beside it, the bytes of the text a rule writes, while they can follow it.
    std::string rewrittenBytes;
    // The key of the rule set in the rule file, if it came from one; messages name it.
    const char* key = nullptr;
    // Told about each rule as it is applied, when set (see ruleobserver.h); the converter sets
    // none.
    RuleSetObserver* observer = nullptr;
    // How the rules' strings became text: Latin-1 in the byte model, UTF-8 in the Unicode mode.
    TextEncoding encoding;
    // The bytes of the text that the rules are applied to, for RE2 to search: its Latin-1 bytes,
    // or in the Unicode mode its search bytes; kept from one rule to the next while no rule
    // changes the text. RE2 searches them only while `bytesSearchable`.
    std::string bytes;
    bool bytesSearchable = true;
};

// Text that begins every match of a regular expression: the literal characters at its start
// (after "^") up to the first one that is repeated, optional or special. Empty when nothing can
// be told, as for a pattern with an alternation outside any group.
QString requiredText(const ExpressionTree& tree);

// True when the expression has an alternation outside any group, or a class that is not closed.
bool mayAlternateAtTop(const ExpressionTree& tree);

// True when a search might look at the character before where it starts: "\b" and "\B" do,
// wherever they stand.
bool mayLookBefore(const ExpressionTree& tree);

// How the rule's matches are searched: "plain text" (also for an expression of literal
// characters), "RE2", "QRegExp, RE2 prefilter" (RE2 tells which texts have no match) or
// "QRegExp".
const char* searchKind(const PreparedRule& rule);

// Reads every rule of a rule set once, its strings as `encoding` makes them text (Latin-1 or
// UTF-8), and compiles its regular expressions, for this thread.
PreparedRules prepareRules(const Json::Value& rules, const TextEncoding& encoding = TextEncoding());

// The rule set for the thread that calls it: the rules of `prepared`, shared, with QRegExp and
// RE2 objects of the thread's own, and no observer.
PreparedRules shareRules(const PreparedRules& prepared);

// Rewrites `text` with each rule of the set in turn, each rule working on what the one before
// it left. A rule whose kind is exactly "regexp" replaces the matches of its pattern, a QRegExp,
// by its replacement with back-references \1 to \9 as Qt 5's QString::replace does, except that
// a back-reference is always one digit; any other rule replaces each occurrence of its pattern,
// compared character for character, by its replacement taken literally. A pattern that is not a
// valid regular expression matches nothing. Throws TextTooLong, naming the rule, where a rule would
// make the text longer than maxTextLength.
void applyRules(PreparedRules& rules, QString& text);
