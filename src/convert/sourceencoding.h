#pragma once

#include "rules/text.h"

#include <cstddef>

// In the Unicode mode a source is read in UTF-8, or in the Windows code page that its header
// names. This decides which, from the source's bytes as they are read, streaming.

// What the input stage did with the head of the source.
enum class SourceForm {
    // Delivered as the file holds it.
    plain,
    // Stepped over a UTF-8 byte-order mark: the source is UTF-8.
    utf8ByteOrderMark,
    // Decoded UTF-16 into UTF-8.
    utf16,
};

// The line of the source being read, as far as the decision needs it.
struct SourceLineScan {
    // The bytes so far, counted up to 2, and the first: a line of none or of a lone CR is empty.
    unsigned char size = 0;
    char first = 0;
    bool high = false;
    // From the line's first byte above 127, when the line is the first to hold one.
    Utf8Check utf8;
    // A directive of the header that names a code page, `#SOURCE_CODE_PAGE "Name"`,
    // `#INDEX_LANGUAGE "Name"` or `#CONTENTS_LANGUAGE "Name"`: how far it has matched, and which
    // of them it is (its place in SourceEncoding::named) once its second byte has told.
    enum class Directive : unsigned char { none, keyword, blank, blanks, name, after } directive = Directive::none;
    unsigned char naming = 0;
    unsigned char matched = 0;
    char name[24] = {};
};

// The encoding of a source, as far as its bytes so far tell. A source is UTF-8 unless its
// directives before the first headword line name a code page: `#SOURCE_CODE_PAGE "Name"` with
// one of the names EasternEuropean, Cyrillic, Latin, Greek, Turkish, Arabic and Baltic
// (windows-1250, 1251, 1252, 1253, 1254, 1256 and 1257), or, without one, `#INDEX_LANGUAGE` and
// `#CONTENTS_LANGUAGE` with languages written in one of these (where the two name different
// code pages, the one other than windows-1252). It is then read in that code page, unless it
// began with a UTF-8 byte-order mark or was UTF-16, or its first line holding a byte above 127
// is well-formed UTF-8 (a source converted to UTF-8 that kept its header).
//
// Every line before that first line is ASCII and reads the same in either encoding, so the
// encoding is decided at the latest once that line has ended: once `decided`, `encoding` is the
// source's; before, it is UTF-8 and right for every line that has ended. In the byte model the
// encoding is Latin-1, decided from the start.
struct SourceEncoding {
    TextEncoding encoding;
    bool decided = true;
    bool cards = false;
    // The directives are read until the first headword line.
    bool headerRead = false;
    // The code pages that `#SOURCE_CODE_PAGE`, `#INDEX_LANGUAGE` and `#CONTENTS_LANGUAGE` name,
    // in this order, each by the header's last one with a name of its list, or none; and the one
    // they decide, or none.
    const char* named[3] = {};
    const char* codePage = nullptr;
    // Whether the first line holding a byte above 127 is well-formed UTF-8, once one has come.
    bool highLineSeen = false;
    bool highLineUtf8 = false;
    SourceLineScan line;
};

// Starts deciding the encoding of a source that the input stage delivered as `form`; in the byte
// model (`unicode` false) it is Latin-1 at once. With `cards`, a line indented by spaces is a
// body line rather than a headword line.
SourceEncoding startSourceEncoding(SourceForm form, bool unicode, bool cards);

// Takes the next bytes of the source, in the pieces it is read in, into the decision: every byte
// counts until the encoding is decided, none after. A line ends at LF.
void takeSourceBytes(SourceEncoding& source, const char* bytes, std::size_t size);

// The source has ended: its last line counts, also without an LF.
void endSourceBytes(SourceEncoding& source);
