#include "rules/applyrules.h"

#include "rules/rulefile.h"
#include "rules/text.h"

#include <QRegExp>

namespace {

// A back-reference is a backslash and one digit from 1 to 9.
int backReferenceAt(const QString& replacement, int i)
{
    if (replacement[i] != QLatin1Char('\\') || i + 1 >= replacement.size())
        return 0;
    const int group = replacement[i + 1].digitValue();
    return group >= 1 && group <= 9 ? group : 0;
}

bool hasBackReference(const QString& replacement)
{
    for (int i = 0; i < replacement.size(); ++i) {
        if (backReferenceAt(replacement, i) != 0)
            return true;
    }
    return false;
}

QString expandBackReferences(const QString& replacement, const QRegExp& rx)
{
    QString expanded;
    for (int i = 0; i < replacement.size(); ++i) {
        const int group = backReferenceAt(replacement, i);
        if (group != 0) {
            expanded.append(rx.cap(group));
            ++i;
        } else {
            expanded.append(replacement[i]);
        }
    }
    return expanded;
}

// QString::replace reads "\10" as group 10 once a pattern has ten groups or more; rules always
// read one digit, so such patterns are replaced here, match by match, as QString::replace does
// it otherwise.
void replaceWithOneDigitReferences(QString& text, QRegExp& rx, const QString& replacement)
{
    QRegExp::CaretMode caret = QRegExp::CaretAtZero;
    int index = 0;
    while (index <= text.size()) {
        index = rx.indexIn(text, index, caret);
        if (index == -1)
            break;
        const int matched = rx.matchedLength();
        const QString inserted = expandBackReferences(replacement, rx);
        text.replace(index, matched, inserted);
        index += inserted.size();
        if (matched == 0)
            ++index;
        caret = QRegExp::CaretWontMatch;
    }
}

void replaceRegExp(QString& text, const QString& pattern, const QString& replacement, bool minimal)
{
    QRegExp rx;
    rx.setMinimal(minimal);
    rx.setPattern(pattern);
    if (rx.captureCount() > 9 && hasBackReference(replacement))
        replaceWithOneDigitReferences(text, rx, replacement);
    else
        text.replace(rx, replacement);
}

} // namespace

void applyRules(const Json::Value& rules, QString& text)
{
    if (!rules.isArray())
        return;
    for (Json::ArrayIndex i = 0; i < rules.size(); ++i) {
        const Rule rule = readRule(rules, i);
        const QString pattern = textFromBytes(rule.pattern);
        const QString replacement = textFromBytes(rule.replacement);
        if (rule.kind == "regexp")
            replaceRegExp(text, pattern, replacement, rule.minimal);
        else
            text.replace(pattern, replacement, Qt::CaseSensitive);
    }
}
