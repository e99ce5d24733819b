// Applies each rule set of an arbitrary rule file to an arbitrary text, in the byte model and in
// the Unicode mode: the rule file's bytes, a NUL byte, then the text.
#include "fuzzing.h"

#include "referencerules.h"
#include "rules/applyrules.h"
#include "rules/rulefile.h"
#include "rules/text.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// In the Unicode mode a text is written as UTF-8, each character that stands for a byte as that
// byte and nothing else: the text between them is well-formed UTF-8 written alone, so no byte
// pairs with a half of a pair beside it.
void requireWrittenAroundBytes(const QString& text)
{
    const std::string written = bytesFromText(text, utf8Encoding());
    std::string pieces;
    TextIndex begin = 0;
    for (TextIndex i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isByteCharacter(text[i].unicode()))
            continue;
        const std::string piece = bytesFromText(text.mid(begin, i - begin), utf8Encoding());
        require(isWellFormedUtf8(piece.data(), piece.size()), "text is written as well-formed UTF-8");
        pieces += piece;
        if (i < text.size())
            pieces += static_cast<char>(text[i].unicode() - firstByteCharacter + 0x80);
        begin = i + 1;
    }
    require(written == pieces, "a character that stands for a byte is written as that byte alone");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [ruleBytes, textBytes] = splitRulesAndText(data, size);
    Json::Value document;
    try {
        document = parseRuleFile(ruleBytes, "rules.cfg");
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (mayGrowTooLarge(document, textBytes.size()))
        return -1;
    for (const char* key : {wordRulesKey, lineRulesKey, blockRulesKey}) {
        QString text = textFromBytes(textBytes);
        QString preparedText = text;
        PreparedRules prepared = prepareRules(ruleSet(document, key));
        try {
            applyRulesPlainly(ruleSet(document, key), text);
            applyRules(prepared, preparedText);
        } catch (const std::length_error&) {
            continue;
        }
        for (const QChar c : text)
            require(c.unicode() <= 0xFF, "every character of a text stands for one byte");
        require(bytesFromText(text).size() == text.size(), "a text becomes one byte per character");
        require(preparedText == text, "prepared rules rewrite as the rules read afresh do");
        // A prepared rule set keeps nothing from one text to the next.
        QString again = textFromBytes(textBytes);
        applyRules(prepared, again);
        require(again == text, "prepared rules rewrite a text the same way twice");

        QString unicodeText = textFromBytes(textBytes, utf8Encoding());
        QString preparedUnicodeText = unicodeText;
        PreparedRules preparedUnicode = prepareRules(ruleSet(document, key), utf8Encoding());
        try {
            applyRulesPlainly(ruleSet(document, key), unicodeText, utf8Encoding());
            applyRules(preparedUnicode, preparedUnicodeText);
        } catch (const std::length_error&) {
            continue;
        }
        require(preparedUnicodeText == unicodeText, "prepared rules rewrite characters as the rules read afresh do");
        requireWrittenAroundBytes(unicodeText);
    }
    return 0;
}
