/*
 * Judges whether form values are filled and phrases the names of those that are not, without
 * keeping any state.
 */
#include "core/shell/NilTesting.h"

namespace NilTesting {

bool isNotNil(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        // toList() converts a string list as well, so both list types share this test.
        return !value.toList().isEmpty();
    default:
        return false;
    }
}

// Words start upper case and go on lower case, as a title.
static QString capitalized(const QString &text)
{
    // Lowering everything first loses inner capitals: "createdBy" becomes "Createdby".
    QString out = text.toLower();
    bool wordStart = true;
    for (QChar &c : out) {
        if (c.isLetterOrNumber()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return out;
}

QString capitalizedJoinedComponents(const QStringList &components)
{
    QStringList quoted;
    for (const QString &component : components)
        quoted << u'"' + capitalized(component) + u'"';
    // value(0) returns the single name, or an empty string when there is none.
    if (quoted.size() < 2)
        return quoted.value(0);
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

bool isValidEmail(const QString &text)
{
    return text.contains(u'.') && text.contains(u'@') && text.size() >= 7;
}

} // namespace NilTesting
