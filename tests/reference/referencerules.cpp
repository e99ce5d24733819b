#include "referencerules.h"

#include "rules/rulefile.h"
#include "rules/text.h"

#include <QRegExp>

namespace {

// A back-reference is a backslash and one digit from 1 to 9 that names one of the `groups`
// groups of the expression.
int groupAt(const QString& replacement, int i, int groups)
{
    if (replacement[i] != QLatin1Char('\\') || i + 1 >= replacement.size())
        return 0;
    const int group = replacement[i + 1].digitValue();
    return group >= 1 && group <= 9 && group <= groups ? group : 0;
}

QString expanded(const QString& replacement, const QRegExp& rx)
{
    QString text;
    for (int i = 0; i < replacement.size(); ++i) {
        const int group = groupAt(replacement, i, rx.captureCount());
        if (group != 0) {
            text.append(rx.cap(group));
            ++i;
        } else {
            text.append(replacement[i]);
        }
    }
    return text;
}

// Qt's own replacement of every match: QString::replace in Qt 5, QRegExp::replaceIn in Qt 6,
// the same code moved.
void replaceAsQtDoes(QString& text, const QRegExp& rx, const QString& replacement)
{
#if QT_VERSION_MAJOR >= 6
    text = rx.replaceIn(text, replacement);
#else
    text.replace(rx, replacement);
#endif
}

// QString::replace as it replaces each match before the next search, but reading one digit
// after a backslash where Qt reads "\10" as group 10.
void replaceReadingOneDigit(QString& text, QRegExp& rx, const QString& replacement)
{
    QRegExp::CaretMode caret = QRegExp::CaretAtZero;
    int index = 0;
    while (index <= text.size()) {
        index = rx.indexIn(text, index, caret);
        if (index == -1)
            break;
        const int matched = rx.matchedLength();
        const QString inserted = expanded(replacement, rx);
        text.replace(index, matched, inserted);
        index += inserted.size() + (matched == 0 ? 1 : 0);
        caret = QRegExp::CaretWontMatch;
    }
}

// True when QString::replace would read a back-reference other than rules do: with ten groups
// or more, where "\1" may be followed by another digit.
bool readsTwoDigits(const QRegExp& rx, const QString& replacement)
{
    if (rx.captureCount() <= 9)
        return false;
    for (int i = 0; i < replacement.size(); ++i) {
        if (groupAt(replacement, i, 9) != 0)
            return true;
    }
    return false;
}

void replaceRegExp(QString& text, const QString& pattern, const QString& replacement, bool minimal)
{
    QRegExp rx;
    rx.setMinimal(minimal);
    rx.setPattern(pattern);
    if (readsTwoDigits(rx, replacement))
        replaceReadingOneDigit(text, rx, replacement);
    else
        replaceAsQtDoes(text, rx, replacement);
}

} // namespace

void applyRulesPlainly(const Json::Value& rules, QString& text, const TextEncoding& encoding)
{
    if (!rules.isArray())
        return;
    for (Json::ArrayIndex i = 0; i < rules.size(); ++i) {
        const Rule rule = readRule(rules, i);
        const QString pattern = ruleTextFromBytes(rule.pattern, encoding);
        const QString replacement = ruleTextFromBytes(rule.replacement, encoding);
        if (rule.kind == "regexp")
            replaceRegExp(text, pattern, replacement, rule.minimal);
        else
            text.replace(pattern, replacement, Qt::CaseSensitive);
    }
}
