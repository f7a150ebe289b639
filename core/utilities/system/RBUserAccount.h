#pragma once
// The user's account: login name (passwd entry of the real user, else $USER)
// and full name (first comma field of the passwd entry's GECOS, else $USER).

#include <QString>

namespace RBUserAccount {

QString loginName();
QString fullName();
// Tests: answers these instead of the account's (an empty login ends it).
void overrideSystemAccount(const QString &login, const QString &fullName);

} // namespace RBUserAccount
