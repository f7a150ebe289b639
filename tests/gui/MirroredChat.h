#pragma once
// What the front end mirrors of a chat, for comparing it with what a fresh
// link's snapshot gives: the people, the live lines, and a relink.

#include "gui/AgentInChannel.h"

#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/link/RBStreamSocket.h"
#include "core/link/SDConnection.h"

#include <QTest>

#include <map>

// Who is in the chat, as the front end sees it: nickname -> user, host, privileges.
inline std::map<QString, QStringList> members(const ZVAbstractChannel *chat)
{
    std::map<QString, QStringList> out;
    for (ZVAbstractPerson *person : chat->users()) {
        const ZVAbstractIdentity *identity = person->identity();
        QStringList privileges;
        if (identity)
            for (const QVariant &p : identity->privileges())
                privileges.append(p.toString());
        out[person->nickname()] = {identity ? identity->username() : QString(),
                                   identity ? identity->hostname() : QString(), privileges.join(QLatin1Char(','))};
    }
    return out;
}

inline ZVChannelUI *chatNamed(ZVAbstractConnection *connection, const QString &name)
{
    for (ZVAbstractChannel *chat : connection->channels())
        if (chat->name() == name)
            return qobject_cast<ZVChannelUI *>(chat);
    return nullptr;
}

// A chat's live lines as the front end keeps them; the snapshot marks every
// live line as not embedded, so that key is left out of the comparison.
inline QVariantList liveLines(const ZVAbstractChannel *chat)
{
    QVariantList out;
    for (const QVariant &line : chat->content()) {
        QVariantMap record = line.toMap();
        record.remove(QStringLiteral("msgEmbedded"));
        out.append(record);
    }
    return out;
}

// Drops the link and waits for the next one; the chat `name` as the new
// snapshot gives it once it has `members` people, else null.
inline ZVChannelUI *relinkAndFind(AgentInChannel &scene, const QString &name, qsizetype members)
{
    if (!scene.client.currentConnection() || !scene.client.currentConnection()->socket())
        return nullptr;
    scene.client.currentConnection()->socket()->disconnect();
    if (!QTest::qWaitFor([&] { return !scene.client.isLinked(); }, 30000))
        return nullptr;
    if (!QTest::qWaitFor([&] { return scene.client.isLinked() && ZCController::shared()->hasRestored(); }, 60000))
        return nullptr;
    // The chat as it stands once its members are back, or as it stands when the wait gives up (the caller's
    // comparison then says what differs).
    ZVChannelUI *again = nullptr;
    const bool complete = QTest::qWaitFor(
        [&] {
            again = chatNamed(scene.connection, name);
            return again && again->users().size() == members;
        },
        60000);
    Q_UNUSED(complete);
    return again;
}

inline QString describe(const std::map<QString, QStringList> &people)
{
    QStringList out;
    for (const auto &[nickname, fields] : people)
        out.append(nickname + QLatin1Char('=') + fields.join(QLatin1Char('/')));
    return out.join(QLatin1Char(' '));
}

