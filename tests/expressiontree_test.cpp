// The one reading of a rule's regular expression: each pattern read into the tree that QRegExp's
// parser would build, the errors QRegExp finds kept as such.
#include "rules/expressiontree.h"
#include "rules/text.h"

#include <QString>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string describeGroup(const ExpressionTree& tree, const Group& group);

std::string describeRepeats(const Factor& factor)
{
    std::string text;
    for (const Repeat& repeat : factor.repeats) {
        text += '{';
        text += repeat.leastWritten ? std::to_string(repeat.least) : "~";
        text += ',' + std::to_string(repeat.most);
        text += repeat.valid ? "}" : "!}";
    }
    return text;
}

std::string describeFactor(const ExpressionTree& tree, const Factor& factor)
{
    std::string text;
    switch (factor.kind) {
    case FactorKind::character:
        text = factor.character < 0x20 ? "'^" + std::to_string(factor.character) + "'"
                                       : "'" + QString(QChar(factor.character)).toStdString() + "'";
        break;
    case FactorKind::characterClass:
        text = "[" + std::to_string(factor.set.count());
        text += factor.facts.negated ? " negated" : "";
        text += factor.facts.closed ? "" : " open";
        text += factor.facts.unsure ? " unsure" : "";
        text += factor.facts.beyondAscii ? " wide" : "";
        text += factor.facts.classEscapes.empty() ? "" : " " + factor.facts.classEscapes;
        text += "]";
        break;
    case FactorKind::anyCharacter:
        text = ".";
        break;
    case FactorKind::classEscape:
        text = "\\" + std::string(1, static_cast<char>(factor.character));
        break;
    case FactorKind::start:
        text = "^";
        break;
    case FactorKind::end:
        text = "$";
        break;
    case FactorKind::wordBoundary:
        text = "\\b";
        break;
    case FactorKind::notWordBoundary:
        text = "\\B";
        break;
    case FactorKind::backReference:
        text = "ref" + std::to_string(factor.number);
        break;
    case FactorKind::otherEscape:
        text = "esc" + std::to_string(factor.end - factor.begin);
        break;
    case FactorKind::group:
        text = describeGroup(tree, tree.groups[factor.number]);
        break;
    case FactorKind::stray:
        text = "stray" + std::string(1, static_cast<char>(factor.character));
        break;
    }
    return text + describeRepeats(factor);
}

std::string describeGroup(const ExpressionTree& tree, const Group& group)
{
    const char* const kinds[] = {"", "?:", "?=", "?!", "?_"};
    std::string text = "(" + std::string(kinds[static_cast<int>(group.kind)]);
    if (group.number != 0)
        text += std::to_string(group.number) + ":";
    for (std::size_t a = 0; a < group.alternatives.size(); ++a) {
        if (a > 0)
            text += "|";
        for (std::size_t f = 0; f < group.alternatives[a].size(); ++f)
            text += (f > 0 ? " " : "") + describeFactor(tree, group.alternatives[a][f]);
    }
    return text + (group.closed ? ")" : "...");
}

struct TreeCase {
    std::string pattern;
    std::string tree;
    int nesting;
    std::size_t capturingGroups;
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << '"' << c.pattern << '"';
}

class ReadExpression : public testing::TestWithParam<TreeCase> {};

TEST_P(ReadExpression, BuildsQRegExpsTree)
{
    const TreeCase& c = GetParam();
    const ExpressionTree tree = readExpression(textFromBytes(c.pattern));
    EXPECT_EQ(describeGroup(tree, tree.groups[0]), c.tree);
    EXPECT_EQ(tree.nesting, c.nesting);
    EXPECT_EQ(tree.capturingGroups, c.capturingGroups);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReadExpression, testing::Values(
    TreeCase{"", "(?:)", 0, 0},
    TreeCase{"a\\[\\t\\\\", "(?:'a' '[' '^9' '\\')", 0, 0},
    TreeCase{"^a.$", "(?:^ 'a' . $)", 0, 0},
    // Groups of each kind, numbered in the order they open, nested and left open.
    TreeCase{"(a|b)(?:c)(?=d)(?!e)(?x)", "(?:(1:'a'|'b') (?:'c') (?='d') (?!'e') (?_))", 1, 1},
    TreeCase{"((a)(b))|(c", "(?:(1:(2:'a') (3:'b'))|(4:'c'...)", 2, 4},
    TreeCase{"(?", "(?:(?_...)", 1, 0},
    // Quantifiers: each count, more than one in a row, and those QRegExp refuses.
    TreeCase{"a*b+c?d{2}e{1,3}f{2,}g{,3}", "(?:'a'{0,-1} 'b'{1,-1} 'c'{0,1} 'd'{2,2} 'e'{1,3} 'f'{2,-1} 'g'{~,3})", 0, 0},
    TreeCase{"a*?", "(?:'a'{0,-1}{0,1})", 0, 0},
    TreeCase{"a{2,1}b{1001}c{3", "(?:'a'{2,1!} 'b'{1001,1001!} 'c'{3,3!})", 0, 0},
    TreeCase{"(a)+", "(?:(1:'a'){1,-1})", 1, 1},
    // Classes: "]" first, ranges, negation, and what the translation can't be sure of.
    TreeCase{"[]a-c][^\\]][a-]", "(?:[4] [255 negated] [2])", 0, 0},
    TreeCase{"[b-a][\\x41][a", "(?:[0 unsure] [3 unsure] [0 open])", 0, 0},
    TreeCase{"[\\s\xE9]", "(?:[" + std::to_string(latin1Class('s').count() + 1) + " wide s])", 0, 0},
    TreeCase{"[\\D\\w]", "(?:[" + std::to_string((latin1Class('D') | latin1Class('w')).count()) + " Dw])", 0, 0},
    // Escapes: back-references take every digit, "\x" up to four hexadecimal digits and "\0"
    // up to three octal ones.
    TreeCase{"\\12\\b\\B\\d\\W", "(?:ref12 \\b \\B \\d \\W)", 0, 0},
    // Every digit after the backslash, in 16 bits: "\65537" is a reference to group 1.
    TreeCase{"\\65537a\\99999", "(?:ref1 'a' ref34463)", 0, 0},
    TreeCase{"\\x41424\\0101\\a\\", "(?:esc6 '4' esc5 esc2 esc1)", 0, 0},
    // Signs where a part should begin.
    TreeCase{")a]*|+", "(?:stray) 'a' stray]{0,-1}|stray+{1,-1})", 0, 0},
    // QRegExp takes the character after the counts for "}", and holds a count at 1024.
    TreeCase{"a{3xb{}c{1025}", "(?:'a'{3,3!} 'b'{~,0!} 'c'{1024,1024!})", 0, 0}));

// Reading stops before a part that begins past the length, or once groups nest past the
// nesting, as if the pattern ended there.
TEST(ReadExpressionLimits, StopAsIfThePatternEnded)
{
    const QString pattern = textFromBytes("ab(c(d)*)e");
    const ExpressionTree whole = readExpression(pattern);
    EXPECT_EQ(describeGroup(whole, whole.groups[0]), "(?:'a' 'b' (1:'c' (2:'d'){0,-1}) 'e')");
    const ExpressionTree shorter = readExpression(pattern, ReadLimits{3, 100});
    EXPECT_EQ(describeGroup(shorter, shorter.groups[0]), "(?:'a' 'b' (1:'c'...)");
    const ExpressionTree quantifierPast = readExpression(pattern, ReadLimits{6, 100});
    EXPECT_EQ(describeGroup(quantifierPast, quantifierPast.groups[0]), "(?:'a' 'b' (1:'c' (2:'d')...)");
    const ExpressionTree shallower = readExpression(pattern, ReadLimits{100, 1});
    EXPECT_EQ(describeGroup(shallower, shallower.groups[0]), "(?:'a' 'b' (1:'c' (2:......)");
    EXPECT_EQ(shallower.nesting, 2);
}

TEST(Latin1Classes, HoldQRegExpsCharacters)
{
    EXPECT_TRUE(latin1Class('d')['7']);
    EXPECT_FALSE(latin1Class('d')[0xB2]);
    EXPECT_TRUE(latin1Class('w')[0xB2]);
    EXPECT_TRUE(latin1Class('s')[0x85]);
    EXPECT_TRUE(latin1Class('s')[0xA0]);
    EXPECT_FALSE(latin1Class('S')[0xA0]);
    EXPECT_TRUE(latin1Class('W')['-']);
    EXPECT_EQ((latin1Class('w') | latin1Class('W')).count(), 256u);
}

} // namespace
