/*
 * Keeps the one member of a private conversation in step with the chat's name, on top of the
 * channel machinery it inherits. Creation, reading from an archive and a return to joined status
 * run awakeFromInit(), which adds the partner only when missing; a rename is passed on to the
 * existing member. An attached DCC chat is held weakly beside the direct flag.
 */
#include "agent/engine/chats/TQQuery.h"

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"

ZV_CODING_CLASS(TQQuery);

TQQuery::TQQuery(QObject *parent) : TQChannel(parent) {}

TQQuery::~TQQuery() = default;

void TQQuery::initWithName(const QString &name, ZVAbstractConnection *connection)
{
    setIsDirect(false);
    TQChannel::initWithName(name, QString(), connection);
    // The partner is added before join(), so it is already a member when the completed join sets
    // the status and runs the autoexec list.
    awakeFromInit();
    join();
}

TQQuery *TQQuery::queryWithName(const QString &name, ZVAbstractConnection *connection)
{
    auto *query = new TQQuery();
    query->initWithName(name, connection);
    return query;
}

void TQQuery::awakeFromInit()
{
    if (!name().isEmpty() && !personWithName(name()))
        addPersonWithName(name());
}

void TQQuery::join()
{
    if (joinCompleted())
        setStatus(ZVStatusJoined); // already completed once: the handler would not run again
    else
        setJoinCompleted(true);
}

void TQQuery::startDCCChat() { processOutgoingLine(QStringLiteral("DCC CHAT %1").arg(name())); }

void TQQuery::endDCCChat()
{
    setIsDirect(false);
    // A chat already destroyed reads as null here and is skipped; the direct call returns before
    // m_dcc is cleared.
    if (QObject *chat = m_dcc.data())
        QMetaObject::invokeMethod(chat, "disconnect", Qt::DirectConnection);
    m_dcc.clear();
}

void TQQuery::startDirectConnection(QObject *chat)
{
    m_dcc = chat;
    setIsDirect(true);
}

void TQQuery::stopDirectConnection()
{
    m_dcc.clear();
    setIsDirect(false);
}

QVariantMap TQQuery::dictionary() const
{
    QVariantMap d = TQChannel::dictionary();
    d.insert(QStringLiteral("isDirect"), isDirect());
    return d;
}

bool TQQuery::shouldPropagateValueChangesForKey(const QString &key) const
{
    return key != QLatin1String("dcc") && TQChannel::shouldPropagateValueChangesForKey(key);
}

bool TQQuery::announcesKey(const QString &key) const
{
    return key == QLatin1String("isDirect") || TQChannel::announcesKey(key);
}

void TQQuery::initWithCoder(RBCoder &coder)
{
    TQChannel::initWithCoder(coder);
    // Has to follow the base, which restores the name the partner is made from.
    awakeFromInit();
}

void TQQuery::nilify()
{
    endDCCChat();
    TQChannel::nilify();
}

void TQQuery::observeChange(const QString &keyPath, const RBChange &change)
{
    TQChannel::observeChange(keyPath, change);
    // Example: the query "ann" becomes "bob". No member is called bob and there is one member, so
    // ann's identity takes the new nickname; adding bob instead would leave two members.
    if (keyPath == QLatin1String("name")) {
        // The partner follows the query's name: the single member takes it.
        if (!personWithName(name()) && users().size() == 1 && users().first()->identity())
            users().first()->identity()->setNickname(name());
        else
            awakeFromInit();
    } else if (keyPath == QLatin1String("status") && change.newValue.toInt() == ZVStatusJoined) {
        awakeFromInit(); // back online after the partner had left
    }
}
