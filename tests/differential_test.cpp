// The line loop prepares its rules once, skips texts without rules and spreads entries over
// threads. These tests hold it to a deliberately plain conversion: one line at a time, every
// rule read and every regular expression built afresh for every text.
#include "convert/convert.h"
#include "referencerules.h"
#include "rules/rulefile.h"
#include "rules/text.h"
#include "support.h"

#include <QTextCodec>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How the plain loops make text of a line and bytes of a text: Latin-1 in the byte model; in the
// Unicode mode character by character with Qt's UTF-8 codec, a byte that begins no character,
// or begins one of those that stand for bytes (U+EF80 to U+EFFF), standing for itself.
struct Model {
    bool unicode = false;

    QString text(const std::string& line) const
    {
        const std::string bytes = line.substr(0, line.find('\0'));
        if (!unicode)
            return QString::fromLatin1(bytes.data(), static_cast<TextIndex>(bytes.size()));
        QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
        QString text;
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t length = 1;
            QString character;
            for (; length <= 4 && i + length <= bytes.size(); ++length) {
                QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
                character = codec->toUnicode(bytes.data() + i, static_cast<int>(length), &state);
                if (state.invalidChars == 0 && state.remainingChars == 0)
                    break;
            }
            const bool standsForByte = character.size() == 1 && character[0].unicode() >= 0xEF80 &&
                                       character[0].unicode() <= 0xEFFF;
            if (length > 4 || i + length > bytes.size() || standsForByte) {
                character = QChar(0xEF00 + static_cast<unsigned char>(bytes[i]));
                length = 1;
            }
            text += character;
            i += length;
        }
        return text;
    }

    std::string bytes(const QString& text) const
    {
        if (!unicode)
            return text.toLatin1().toStdString();
        std::string bytes;
        for (TextIndex i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c.unicode() >= 0xEF80 && c.unicode() <= 0xEFFF) {
                bytes += static_cast<char>(c.unicode() - 0xEF00);
            } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                bytes += text.mid(i, 2).toUtf8().toStdString();
                ++i;
            } else if (c.isSurrogate()) {
                bytes += "\xEF\xBF\xBD";
            } else {
                bytes += QString(c).toUtf8().toStdString();
            }
        }
        return bytes;
    }

    // The headword that "^~" stands for: its first character's case changed, only an ASCII letter
    // in the byte model, any letter in the Unicode mode, a character beyond U+FFFF as one.
    std::string flipFirstCase(const std::string& headword) const
    {
        if (!unicode) {
            std::string flipped = headword;
            const auto first = flipped.empty() ? 0 : static_cast<unsigned char>(flipped[0]);
            if (first < 0x80 && std::isalpha(first))
                flipped[0] = static_cast<char>(std::islower(first) ? std::toupper(first) : std::tolower(first));
            return flipped;
        }
        const QString text = this->text(headword);
        if (text.isEmpty())
            return headword;
        const bool pair = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate();
        if (!pair && text[0].isSurrogate())
            return headword;
        const char32_t code = pair ? QChar::surrogateToUcs4(text[0], text[1]) : text[0].unicode();
        const char32_t flipped = QChar::isLower(code) ? QChar::toUpper(code) : QChar::toLower(code);
        return bytes(QString::fromUcs4(&flipped, 1) + text.mid(pair ? 2 : 1));
    }

    void apply(const Json::Value& rules, const char* key, QString& text) const
    {
        applyRulesPlainly(ruleSet(rules, key), text, unicode ? utf8Encoding() : TextEncoding());
    }
};

std::string withCrLf(const QString& text, const Model& model)
{
    std::string bytes;
    for (const char c : model.bytes(text)) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

// The next line that is neither a directive nor empty, without its LF and one trailing CR.
bool nextSourceLine(std::istream& input, std::string& line)
{
    while (std::getline(input, line)) {
        if (!line.empty() && line[0] == '#')
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            return true;
    }
    return false;
}

std::string convertPlainly(const std::string& source, const Json::Value& rules, const Model& model,
                           std::int64_t& headwords)
{
    std::istringstream input(source);
    std::string output;
    std::string line;
    QString headword;
    QString translation;
    headwords = 0;
    const auto writeEntry = [&] {
        translation.append(QLatin1Char('\n'));
        model.apply(rules, blockRulesKey, translation);
        output += withCrLf(headword, model) + withCrLf(translation, model);
        translation.resize(0);
    };
    while (nextSourceLine(input, line)) {
        QString text = model.text(line);
        if (line[0] == '\t') {
            model.apply(rules, lineRulesKey, text);
            translation.append(text);
            continue;
        }
        if (!headword.isEmpty())
            writeEntry();
        model.apply(rules, wordRulesKey, text);
        headword = text + QLatin1String("  ");
        ++headwords;
    }
    if (!headword.isEmpty())
        writeEntry();
    return output;
}

// The text of a line: a NUL byte ends it.
std::string lineText(const std::string& line)
{
    return line.substr(0, line.find('\0'));
}

// A backslash escapes the byte after it; "~" is the headword and "^~" `flipped`.
std::string withHeadword(const std::string& text, const std::string& headword, const std::string& flipped)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            result += text[i];
            result += text[++i];
        } else if (text[i] == '^' && i + 1 < text.size() && text[i + 1] == '~') {
            result += flipped;
            ++i;
        } else {
            result += text[i] == '~' ? headword : std::string(1, text[i]);
        }
    }
    return result;
}

std::string withoutBraces(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            result += text[i];
            result += text[++i];
        } else if (text[i] != '{' && text[i] != '}') {
            result += text[i];
        }
    }
    return result;
}

// A headword line and the body lines that share it.
struct PlainCard {
    std::vector<std::string> headwordLines;
    std::vector<std::string> bodyLines;
};

// Card reading, as plainly: the comments of the whole source go first; then a card's headword
// lines and body lines are kept whole, each of its sub-entries as a card of its own, and every
// headword's entry line is made from them afresh.
std::string convertCardsPlainly(const std::string& source, const Json::Value& rules, const Model& model,
                                std::int64_t& headwords)
{
    std::string output;
    PlainCard card;
    std::vector<PlainCard> subEntries;
    bool inSubEntry = false;
    bool cardHasBody = false;
    headwords = 0;
    const auto writeEntries = [&](const PlainCard& entries) {
        // "~" stands for the first headword, in the body and in the headword lines after it.
        const std::string tilde = withoutBraces(lineText(entries.headwordLines[0]));
        const std::string flipped = model.flipFirstCase(tilde);
        for (const std::string& headwordLine : entries.headwordLines) {
            QString headword = model.text(&headwordLine == &entries.headwordLines[0]
                                              ? headwordLine
                                              : withHeadword(lineText(headwordLine), tilde, flipped));
            model.apply(rules, wordRulesKey, headword);
            QString translation;
            for (const std::string& bodyLine : entries.bodyLines) {
                QString text = model.text(withHeadword(lineText(bodyLine), tilde, flipped));
                model.apply(rules, lineRulesKey, text);
                translation.append(text);
            }
            translation.append(QLatin1Char('\n'));
            model.apply(rules, blockRulesKey, translation);
            output += withCrLf(headword + QLatin1String("  "), model) + withCrLf(translation, model);
            ++headwords;
        }
    };
    const auto writeCard = [&] {
        writeEntries(card);
        for (const PlainCard& subEntry : subEntries)
            writeEntries(subEntry);
        card = PlainCard();
        subEntries.clear();
        cardHasBody = false;
        inSubEntry = false;
    };
    for (CardSourceLine& sourceLine : linesWithoutComments(source)) {
        std::string& line = sourceLine.text;
        if (!line.empty() && line[0] == '#')
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line[0] == '\t' || line[0] == ' ') {
            const std::size_t indent = line.find_first_not_of(" \t");
            if (indent == std::string::npos && sourceLine.commented)
                continue;
            const std::string body = "\t" + (indent == std::string::npos ? std::string() : line.substr(indent));
            cardHasBody = !card.headwordLines.empty();
            const std::string text = lineText(body);
            // Paragraph tags and blanks may stand before the "@".
            static const std::regex tagsAndAt("^\t(?:\\[/?(?:m[0-9]?|\\*)\\][ \t]*)*@");
            std::smatch mark;
            if (std::regex_search(text, mark, tagsAndAt)) {
                const std::size_t first = text.find_first_not_of(" \t", mark.length());
                if (first != std::string::npos) {
                    subEntries.push_back({{text.substr(first, text.find_last_not_of(" \t") + 1 - first)}, {}});
                    inSubEntry = true;
                    continue;
                }
                if (inSubEntry) {
                    inSubEntry = false;
                    continue;
                }
            }
            (inSubEntry ? subEntries.back().bodyLines : card.bodyLines).push_back(body);
            continue;
        }
        if (cardHasBody)
            writeCard();
        card.headwordLines.push_back(line);
        inSubEntry = false;
    }
    if (!card.headwordLines.empty())
        writeCard();
    return output;
}

// Enough copies of the sample for every line of it to meet every mix below (a copy is about
// 8 KB; the mixes repeat every 17 copies) and for many batches on workers. The sanitized build,
// many times slower, gets fewer of the repeats beyond that.
#ifdef TARVOLEX_SANITIZED
constexpr std::size_t mixedSourceBytes = 160 << 10;
constexpr std::size_t unicodeMixBytes = 80 << 10;
#else
constexpr std::size_t mixedSourceBytes = 3 << 19;
constexpr std::size_t unicodeMixBytes = 3 << 16;
#endif

// The bundled sample, then copies of its entries under new headwords with the line ends,
// blank lines, directives, NUL bytes and stray translation lines of real sources mixed in, and
// cards with two headwords and one with three hundred, indents of spaces and TABs, and "~"
// escaped and not.
std::string mixedSource(std::size_t size = mixedSourceBytes)
{
    const std::string sample = readFile(fs::path(TARVOLEX_SOURCE_DIR) / "examples/sample.dsl");
    std::string source = "\t[m1]before any headword: ~[/m]\n" + sample.substr(3) + "\n";
    std::vector<std::string> lines;
    std::istringstream sampleLines(sample.substr(3));
    for (std::string line; std::getline(sampleLines, line);)
        lines.push_back(line);
    for (int copy = 0; source.size() < size; ++copy) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string line = lines[i];
            const bool headword = !line.empty() && line[0] != '\t' && line[0] != ' ' && line[0] != '#' &&
                                  line != "\r";
            if (headword)
                line += " " + std::to_string(copy);
            switch ((copy + i) % 17) {
            case 3: line += "\r\r"; break;
            case 5: line += std::string("\0x", 2); break;
            case 7: source += "#directive\n"; break;
            case 11: source += "\r\n\n"; break;
            case 13:
                if (line[0] == '\t')
                    line = "  \t " + line.substr(1);
                break;
            case 15:
                if (line[0] == '\t')
                    line += " ~ \\~ \\\\~ ~\\";
                break;
            case 16:
                if (headword)
                    source += "{the }twin of " + line + "\n";
                break;
            default: break;
            }
            source += line + ((copy + i) % 2 == 0 ? "\n" : "\r\n");
        }
    }
    // A card of many headwords, "~" in some of them and in some of its body lines, and sub-entries
    // opened after paragraph tags.
    for (int i = 0; i < 300; ++i)
        source += (i % 7 == 3 ? "^~ and " : "{the }many ") + std::to_string(i) + (i % 2 == 0 ? "\n" : "\r\n");
    source += "\t[m1][b]~[/b] is one of many[/m]\n\t[m2]the same for all[/m]\n  [m2]\\~ and ~[/m]\r\n";
    source += "\t[m1] [*]@ ~ sub[/m]\n\t[m2]~ is its own[/m]\n\t[/m]@\n\t[m1]@[/m]\n\t[m]x@ y\n";
    return source + "last headword\n\t[m1]last line without a line end[/m]";
}

// Entry lines of one line each, those of one headword, up to its two spaces, next to each other
// joined by " | ".
std::string mergedPlainly(const std::string& lines)
{
    std::string merged;
    std::string headword;
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = std::min(lines.find("\r\n", start), lines.size());
        const std::string line = lines.substr(start, end - start);
        start = end + 2;
        const std::size_t spaces = std::min(line.find("  "), line.size());
        if (!merged.empty() && line.compare(0, spaces + 2, headword) == 0) {
            merged.insert(merged.size() - 2, " | " + line.substr(spaces + 2));
            continue;
        }
        headword = line.substr(0, spaces + 2);
        merged += line + "\r\n";
    }
    return merged;
}

std::vector<fs::path> bundledRuleFiles()
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(TARVOLEX_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() == ".cfg")
            files.push_back(entry.path());
    }
    return files;
}

// Letters of several scripts, combining marks, spaces and digits beyond ASCII, characters beyond
// U+FFFF, bytes that begin no character beside them, pieces of characters and the characters
// that stand for bytes added to the lines of mixedSource: what the Unicode mode must read as
// characters.
std::string unicodeSource()
{
    const std::string pieces[] = {" мех  хлеб", " Bär über Öl\xFF", "😀x\xF0\x9F\x98", " \xC3 ё\xE2\x82",
                                  " \u0663\u00B9 ß", "", "\xF4\x8F\xBF\xBF\xED\xA0\x80",
                                  " λόγος\u00A0ΛΌΓΟΣ", " 漢字\u3000かな", " e\u0301 n\u0303\u2003x",
                                  " \x80😀\xF3\xB0\x80\x80\xFF \xEE\xBE\x80\xF0\x9D\x84\x9E\xC3"};
    std::istringstream lines(mixedSource(unicodeMixBytes));
    std::string source;
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            line += pieces[count % std::size(pieces)];
        source += line + (cr ? "\r\n" : "\n");
    }
    return source;
}

// Rules that see letters, cut pairs apart beside bytes that encode no character, hold a lone
// surrogate, look at word boundaries and, in ASCII patterns that RE2 searches, at classes of
// characters, after those of a rule file.
void addUnicodeRules(Json::Value& rules)
{
    rules[unicodeKey] = true;
    for (const char* rule : {R"r(["(\\w)(\\w*)$", "\\2\\1", "regexp"])r", R"r(["^.", "", "regexp"])r"})
        rules[wordRulesKey].append(parseJson(rule));
    for (const char* rule : {R"r(["\\s+", " ", "regexp"])r", R"r(["[äöüя]", "_", "regexp"])r",
                             R"r(["([^ -~])[^ -~]([^ -~])", "\\1\\2", "regexp"])r",
                             R"r(["(ß)", "\\1\udc00", "regexp"])r",
                             R"r(["(.)😀", "\\1", "regexp", true])r", R"r(["\\W{2}", "", "regexp"])r",
                             R"r(["ё", "е"])r", R"r(["(\\S)(\\s)", "\\2\\1", "regexp"])r",
                             R"r(["\\d\\D", "#", "regexp"])r", R"r(["[^ -~]\\s", "_", "regexp"])r"})
        rules[lineRulesKey].append(parseJson(rule));
    rules[blockRulesKey].append(parseJson(R"r(["\\b(\\w)", "\\1", "regexp"])r"));
}

// A bundled rule file, reading cards or lines as `cards` says, on one thread and on workers with
// batches of several sizes.
void expectConvertedAsPlainly(const fs::path& ruleFile, bool cards, bool unicode)
{
    const std::string source = unicode ? unicodeSource() : mixedSource();
    const Model model{unicode};
    const ConvertOptions ways[] = {{1, 1 << 20}, {2, 1 << 14}, {3, 1}};
    Json::Value rules = loadRuleFile(ruleFile.string());
    rules[dslCardsKey] = cards;
    rules[unicodeKey] = unicode;
    if (unicode)
        addUnicodeRules(rules);
    std::int64_t expectedHeadwords = 0;
    const std::string expected = cards ? convertCardsPlainly(source, rules, model, expectedHeadwords)
                                       : convertPlainly(source, rules, model, expectedHeadwords);
    EXPECT_GT(expectedHeadwords, 500);
    for (const ConvertOptions& options : ways) {
        std::istringstream input(source);
        std::ostringstream output;
        EXPECT_EQ(convertEntries(input, output, rules, options), expectedHeadwords)
            << ruleFile << " on " << options.workers << " workers";
        EXPECT_TRUE(output.str() == expected) << ruleFile << " on " << options.workers << " workers writes other bytes";
    }
}

// Rules whose groups lie where the match alone does not tell (the last item of a non-capturing
// group, in one alternative only, optional, repeated, nested) or whose back-references repeat a
// group that holds an anchor, each with a replacement that names every group, in every rule set
// of a rule file: the conversion writes what the plain loop writes.
TEST(Differential, GroupsAndAnchorsConvertAsThePlainLoopDoes)
{
    const char* const patterns[] = {
        "(?:a(b))", "(?:x(y|yz))", "<(?:a|b(c))>", "(?:(a)(b))c", "(?:([a-z]{3}){3})",
        "\\[(?:b|(i))\\]", "<<(?:see |(\\w+))>>", "(a)|b", "x(?:(a)|b)y", "(?:b|(a))c", "(a)?b",
        "x(?:(a)b)?y", "(?:(a)?)b", "(a|b)+c", "(?:(a)b)+", "(?:(a)){2}", "(?:x(a)){1,3}", "((a)b)c",
        "(?:((a)))b", "(?:x((a)|b))", "(^\\w+) \\1 ", "(^a)\\1b", "(a$)|\\1", "(^|x)a\\1",
        "(b|^)\\1a", "(a)(^b|\\1)", "(^a|b$)\\1", "(^(a))\\2\\1",
    };
    const std::string source = "ab\n\tab xyzy <c> <a> abc abcdefghi\n\t[b] [i] <<see >> <<x>>\n"
                               "the the cat\n\taab bb xab xy xaby aab aabab\n"
                               "aab\n\tb a ba xay xaxa xxa\naa\n\tab\nabab\n";
    for (const char* pattern : patterns) {
        Json::Value rule(Json::arrayValue);
        rule.append(pattern);
        rule.append("<\\1|\\2|\\3>");
        rule.append("regexp");
        Json::Value rules(Json::objectValue);
        for (const char* key : {wordRulesKey, lineRulesKey, blockRulesKey})
            rules[key].append(rule);
        for (const bool unicode : {false, true}) {
            rules[unicodeKey] = unicode;
            std::int64_t expectedHeadwords = 0;
            const std::string expected = convertPlainly(source, rules, Model{unicode}, expectedHeadwords);
            std::istringstream input(source);
            std::ostringstream output;
            EXPECT_EQ(convertEntries(input, output, rules, {1, 1 << 20}), expectedHeadwords) << pattern;
            EXPECT_EQ(output.str(), expected) << pattern << (unicode ? " in the Unicode mode" : "");
        }
    }
}

TEST(Differential, RuleFilesAreBundled)
{
    EXPECT_FALSE(bundledRuleFiles().empty());
}

// A test for each bundled rule file, so that each stays within seconds under the sanitizers.
class EveryBundledRuleFile : public testing::TestWithParam<fs::path> {};

INSTANTIATE_TEST_SUITE_P(Differential, EveryBundledRuleFile, testing::ValuesIn(bundledRuleFiles()),
                         [](const testing::TestParamInfo<fs::path>& param) { return param.param.stem().string(); });

TEST_P(EveryBundledRuleFile, ConvertsAsThePlainLoopDoes)
{
    expectConvertedAsPlainly(GetParam(), false, false);
}

TEST_P(EveryBundledRuleFile, ReadsCardsAsThePlainCardLoopDoes)
{
    expectConvertedAsPlainly(GetParam(), true, false);
}

TEST_P(EveryBundledRuleFile, InTheUnicodeModeConvertsAsThePlainLoopDoes)
{
    expectConvertedAsPlainly(GetParam(), false, true);
}

TEST_P(EveryBundledRuleFile, InTheUnicodeModeReadsCardsAsThePlainCardLoopDoes)
{
    expectConvertedAsPlainly(GetParam(), true, true);
}

// Variants make several entry lines of one headword line: on workers, with batches of any size,
// they come out as on one thread.
TEST(Differential, VariantsOnWorkersAsOnOneThread)
{
    std::string source = mixedSource();
    for (int i = 0; i < 200; ++i)
        source += "(the )dog day(s) " + std::to_string(i) + "\n(a)(b)\\(c\\)(d)\n\t~ ^~ x\n\t@ (to) sub(s)\n\t^~\n";
    for (const fs::path& ruleFile : bundledRuleFiles()) {
        Json::Value rules = loadRuleFile(ruleFile.string());
        rules[dslVariantsKey] = true;
        std::istringstream oneThreadInput(source);
        std::ostringstream oneThread;
        const std::int64_t entryLines = convertEntries(oneThreadInput, oneThread, rules, {1, 1 << 20});
        EXPECT_NE(oneThread.str().find("dog days 7  "), std::string::npos) << ruleFile;
        for (const ConvertOptions& options : {ConvertOptions{2, 1 << 14}, ConvertOptions{3, 1}}) {
            std::istringstream input(source);
            std::ostringstream output;
            EXPECT_EQ(convertEntries(input, output, rules, options), entryLines)
                << ruleFile << " on " << options.workers << " workers";
            EXPECT_TRUE(output.str() == oneThread.str())
                << ruleFile << " on " << options.workers << " workers writes other bytes";
        }
    }
}

// Merged headwords: runs of one headword that cross batches of every size, on workers, come out
// as on one thread, and merged as a plain pass over the unmerged lines merges them.
TEST(Differential, MergedHeadwordsOnWorkersAsOnOneThread)
{
    std::string source = mixedSource() + "\n";
    for (int i = 0; i < 3000; ++i)
        source += "run " + std::to_string(i / 3) + "\n\t[m1]sense " + std::to_string(i) + "[/m]\n";
    for (const fs::path& ruleFile : bundledRuleFiles()) {
        Json::Value rules = loadRuleFile(ruleFile.string());
        std::istringstream unmergedInput(source);
        std::ostringstream unmerged;
        const std::int64_t unmergedLines = convertEntries(unmergedInput, unmerged, rules, {1, 1 << 20});
        rules[mergeHeadwordsKey] = true;
        std::istringstream oneThreadInput(source);
        std::ostringstream oneThread;
        const std::int64_t entryLines = convertEntries(oneThreadInput, oneThread, rules, {1, 1 << 20});
        const std::string merged = oneThread.str();
        EXPECT_TRUE(merged == mergedPlainly(unmerged.str())) << ruleFile;
        EXPECT_EQ(entryLines, std::count(merged.begin(), merged.end(), '\n')) << ruleFile;
        EXPECT_EQ(entryLines, unmergedLines - 2000) << ruleFile;
        for (const ConvertOptions& options : {ConvertOptions{2, 1 << 14}, ConvertOptions{3, 1}}) {
            std::istringstream input(source);
            std::ostringstream output;
            EXPECT_EQ(convertEntries(input, output, rules, options), entryLines)
                << ruleFile << " on " << options.workers << " workers";
            EXPECT_TRUE(output.str() == merged)
                << ruleFile << " on " << options.workers << " workers writes other bytes";
        }
    }
}

} // namespace
