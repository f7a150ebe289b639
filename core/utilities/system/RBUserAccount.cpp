/*
 * Reads the passwd entry anew on each call, unless the mutex-guarded override is active; a
 * non-empty login there switches it on for both names.
 */
#include "core/utilities/system/RBUserAccount.h"

#include <QMutex>
#include <QMutexLocker>

#include <pwd.h>
#include <unistd.h>

namespace RBUserAccount {

namespace {

struct AccountOverride
{
    QMutex lock;
    QString login;
    QString fullName;
};

AccountOverride &accountOverride()
{
    static AccountOverride instance;
    return instance;
}

} // namespace

QString loginName()
{
    {
        AccountOverride &o = accountOverride();
        QMutexLocker locker(&o.lock);
        if (!o.login.isEmpty())
            return o.login;
    }
    // getpwuid() returns storage that later passwd calls may overwrite, so the name is copied at
    // once.
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString fullName()
{
    {
        AccountOverride &o = accountOverride();
        QMutexLocker locker(&o.lock);
        // Tests the login, not the full name, so an override can also answer with an empty full
        // name.
        if (!o.login.isEmpty())
            return o.fullName;
    }
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_gecos && *pw->pw_gecos) {
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos);
        const QString first = gecos.section(QLatin1Char(','), 0, 0);
        // "Full Name,Room 5" gives "Full Name"; ",Room 5" falls through to $USER.
        if (!first.isEmpty())
            return first;
    }
    return qEnvironmentVariable("USER");
}

void overrideSystemAccount(const QString &login, const QString &fullName)
{
    AccountOverride &o = accountOverride();
    QMutexLocker locker(&o.lock);
    o.login = login;
    o.fullName = fullName;
}

} // namespace RBUserAccount
