#pragma once
// The small checks of the support-ticket form.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace NilTesting {

// Filled: text or a list with at least one character or element; nothing
// else counts (an invalid value neither).
bool isNotNil(const QVariant &value);
// Each capitalized, in double quotes, joined with ", " and the last two with
// " and " ("\"Name\", \"Email\" and \"Summary\""); "" for none.
QString capitalizedJoinedComponents(const QStringList &components);
// Holds "." and "@" and has at least 7 characters.
bool isValidEmail(const QString &text);

} // namespace NilTesting
