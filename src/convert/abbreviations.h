#pragma once

#include "convert/includes.h"
#include "rules/text.h"

#include <QHash>
#include <QString>

#include <json/value.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// With "dsl_abbreviations", the labels that a dictionary writes as "[p]n[/p]" are explained by a
// small DSL file beside it, its abbreviation file ("En-Ru_abrv.dsl" beside "En-Ru.dsl"): each of
// its headwords is a label, its body what the label stands for. In card reading a body line's
// "[p]" whose text is such a label becomes `[p title="noun"]` before the line rules see it.
// Finding and opening the file is the caller's part; it is read here, whole, before the source,
// as a DSL source of its own (its own encoding, comments and escapes).

// The abbreviation file found beside a source, opened; `path` names it in messages.
struct AbbreviationFile {
    std::string path;
    IncludedFile file;
};

// Finds and opens the abbreviation file of the source being converted: none when it has none.
// Throws std::runtime_error ("can't read" and the path) when one is there but can't be opened.
using AbbreviationOpener = std::function<std::optional<AbbreviationFile>()>;

// The most bytes an abbreviation file may hold, as read (decompressed, UTF-16 as UTF-8), the files
// it includes counted with it: such a file is small, and all its labels are held for the whole run.
constexpr std::size_t maxAbbreviationBytes = std::size_t(1) << 22;

// The labels of an abbreviation file, each with its title as a label's tag gets it: ` title="…"`,
// what the label stands for between the quotes with "\", """, "[" and "]" escaped by a backslash.
struct Abbreviations {
    std::string path;
    QHash<QString, QString> titles;
};

// Reads the whole of `file`, in the Unicode mode when `unicode` is set, its includes found by
// `includes.open`. Each headword of a card (a sub-entry's too) is a label: its text with the
// escapes decoded and the blanks around it dropped, braces and parentheses as written. Its
// meaning is the card's body as plain text: DSL tags and the "<<" and ">>" of references removed,
// escapes and doubled brackets decoded, blanks around each
// line dropped, lines left empty skipped and the others joined by "; ". A label met again keeps
// its first meaning; one with an empty meaning is none. Throws std::runtime_error with the run's
// message where the file can't be read (a read failing, a damaged compressed stream), holds more
// than maxAbbreviationBytes, or has a line that stops a source (a comment never closed, an
// include that can't be read), named as `line N of "path"`.
Abbreviations readAbbreviations(AbbreviationFile& file, bool unicode, const SourceIncludes& includes);

// The labels that a conversion with the rule `document` explains: with "dsl_abbreviations" and
// "dsl_cards" true, those of the file that `open` finds, read in the document's mode; none
// without an opener or a file, or without the member.
Abbreviations abbreviationsFor(const Json::Value& document, const AbbreviationOpener& open,
                               const SourceIncludes& includes);

// Whether a line's bytes hold "[p]", which a line must for a label to be explained.
bool lineHasLabelTag(const char* bytes, std::size_t size);

// A label found in a text: where its "[p]" starts and where its text ends, before "[/p]".
struct LabelPlace {
    TextIndex tag;
    TextIndex end;
};

// The next label of `text` at or after `from`, a line's start or a place after a label: "[p]"
// that no backslash escapes and that is no doubled bracket, then text without a tag up to
// "[/p]"; `label` holds its text with the escapes decoded ("\[" is "[", "[[" too). None when
// the text has no more.
std::optional<LabelPlace> nextLabel(const QString& text, TextIndex from, QString& label);

// Gives each label of `text`, from `from` (the start of a line) on, that `abbreviations`
// explains its title: "[p]n[/p]" becomes `[p title="noun"]n[/p]`. `label` is room for a label's
// text. Throws TextTooLong when the text would pass maxTextLength.
void addTitles(QString& text, TextIndex from, const Abbreviations& abbreviations, QString& label);
