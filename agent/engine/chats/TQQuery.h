#pragma once
// A private conversation with one person. It has no membership on the
// server: joining only marks the join as complete (status 2, autoexec). Its
// partner is its one member from the start, also after reading it from an
// archive (which stores no members), after the partner went offline and came
// back, and across the partner's nickname changes. A DCC chat may be attached
// (`dcc`), which makes the conversation direct; the DCC chat object never
// crosses to the front end, only "isDirect" does.

#include "agent/engine/chats/TQChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"

#include <QPointer>

class TQQuery : public TQChannel
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TQQuery(QObject *parent = nullptr);
    ~TQQuery() override;

    // initWithName:onConnection: the first blank-separated word of `name`,
    // the connection, `index` = the connection's chat count, the partner as
    // member, then join.
    void initWithName(const QString &name, ZVAbstractConnection *connection);
    static TQQuery *queryWithName(const QString &name, ZVAbstractConnection *connection);
    // Adds the partner when no member is named like the query.
    void awakeFromInit();

    int type() const override { return 2; }
    bool isConsole() const override { return false; }
    bool isChannel() const override { return false; }
    bool isQuery() const override { return true; }
    qint16 importance() const override { return 2; }

    void join() override;
    void part() override {}
    void askTopic() override {}

    // The partner's presence (the agent's presence check).
    void setIsOn() { setStatus(ZVStatusJoined); }
    void setIsOff() { setStatus(ZVStatusParted); }

    // DCC chat: offer one ("DCC CHAT <name>"), end the attached one, attach
    // and detach.
    void startDCCChat() override;
    void endDCCChat() override;
    void startDirectConnection(QObject *chat);
    void stopDirectConnection();
    QObject *dcc() const { return m_dcc.data(); }
    void setDcc(QObject *chat) { m_dcc = chat; }

    // The channel's wire dictionary plus "isDirect".
    QVariantMap dictionary() const override;
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    bool announcesKey(const QString &key) const override;

    void initWithCoder(RBCoder &coder) override;
    void nilify() override;

protected:
    void observeChange(const QString &keyPath, const RBChange &change) override;

private:
    QPointer<QObject> m_dcc;
};
