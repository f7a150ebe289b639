#pragma once
// What the user-list tests share: a member's snapshot dictionary and the
// table's rows as shown.

#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/people/ZVUserListModel.h"

#include <QStringList>
#include <QVariantMap>

// A member "<nick>" with user name "<nick>_u" and host "<nick>.example";
// `identity` adds or replaces identity fields.
inline QVariantMap userListMember(const QString &id, const QString &nick, const QVariantList &privileges = {},
                                  const QVariantMap &identity = {})
{
    QVariantMap fields{{QStringLiteral("description"), QStringLiteral("id-") + id},
                       {QStringLiteral("nickname"), nick},
                       {QStringLiteral("username"), nick + QStringLiteral("_u")},
                       {QStringLiteral("hostname"), nick + QStringLiteral(".example")},
                       {QStringLiteral("privileges"), privileges}};
    for (auto it = identity.cbegin(); it != identity.cend(); ++it)
        fields.insert(it.key(), it.value());
    return {{QStringLiteral("description"), id}, {QStringLiteral("identityDictionary"), fields}};
}

// The rows' texts in table order (nicknames with the privilege prefix when
// the list shows it).
inline QStringList userListRows()
{
    QStringList out;
    ZVUserListProxy *rows = ZCPersonController::shared()->arrangedModel();
    for (int row = 0; row < rows->rowCount(); ++row)
        out.append(rows->index(row, 0).data().toString());
    return out;
}
