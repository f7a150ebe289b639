#pragma once
// One IRC user seen on a connection: a member of a chat, the party of a
// query, or a person the connection knows without a chat. A person wraps an
// identity (nickname, user and host name, real name, away message, status)
// and adds its place (connection and chat), what the connection learnt about
// the user (authenticated, secure, IRC operator, online), a status text and a
// few user actions, which are empty here: the agent's person performs them
// and the front end's forwards them to its agent twin.
//
// The base makes no identity: the agent's person makes its own in its
// constructor, the front end's sets it from the wire dictionary
// (setIdentityDictionary). The person owns an identity it takes while that
// has no other owner.
//
// Making a person (after construction, so that a subclass's identity
// exists): initWithNicknameOnConnection / initWithNicknameOnChannel, or the
// makers personWithNicknameOnConnection<T> / personWithNicknameOnChannel<T>.
// A new person learns from its namesakes on the connection
// (induceProperties) and is reported to the agent (processPersonDidAppear).
//
// Lifetime: the party of a query (isQueryParty) is kept by the process for
// good: a process-wide holder becomes its owner, so no list that lets it go
// deletes it.
//
// Dependent keys: displayNicknameChanged is emitted when the identity's
// nickname changes (or the identity is replaced), statusStringChanged when its
// status or away message does; the front end's person declares its
// "displayNickname" key with that signal. No setting of the base crosses by
// itself (announcesKey answers false); the agent's person announces its keys.

#include "core/model/chats/ZVMemberEntry.h"
#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QPointer>
#include <QString>
#include <QVarLengthArray>
#include <QVariantMap>

class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVAbstractIdentity;
class ZVAbstractNetwork;

class ZVAbstractPerson : public ZVAbstractIPC
{
    Q_OBJECT
    Q_MOC_INCLUDE("core/model/chats/ZVAbstractChannel.h")
    Q_MOC_INCLUDE("core/model/chats/ZVAbstractConnection.h")
    Q_MOC_INCLUDE("core/model/directory/ZVAbstractIdentity.h")
    Q_MOC_INCLUDE("core/model/directory/ZVAbstractNetwork.h")
    Q_PROPERTY(ZVAbstractChannel *channel READ channel WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(ZVAbstractConnection *connection READ connection WRITE setConnection NOTIFY connectionChanged)
    Q_PROPERTY(ZVAbstractNetwork *network READ network)
    Q_PROPERTY(ZVAbstractIdentity *identity READ identity WRITE setIdentity NOTIFY identityChanged)
    Q_PROPERTY(QVariantMap identityDictionary READ identityDictionary WRITE setIdentityDictionary)
    Q_PROPERTY(bool authenticated READ authenticated WRITE setAuthenticated NOTIFY authenticatedChanged)
    Q_PROPERTY(bool secure READ secure WRITE setSecure NOTIFY secureChanged)
    Q_PROPERTY(bool ircopStatus READ ircopStatus WRITE setIrcopStatus NOTIFY ircopStatusChanged)
    Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY onlineChanged)
    Q_PROPERTY(bool isQueryParty READ isQueryParty WRITE setIsQueryParty NOTIFY isQueryPartyChanged)
    Q_PROPERTY(bool isMe READ isMe)
    Q_PROPERTY(QString statusString READ statusString NOTIFY statusStringChanged)
    Q_PROPERTY(QString userhost READ userhost)
    Q_PROPERTY(QString nuh READ nuh)
    Q_PROPERTY(QString mask READ mask)
    Q_PROPERTY(QString banMask READ banMask)

public:
    Q_INVOKABLE explicit ZVAbstractPerson(QObject *parent = nullptr);
    ~ZVAbstractPerson() override;

    // --- making -------------------------------------------------------------------------
    // Sets the identity's nickname (when there is an identity).
    void initWithNickname(const QString &nickname);
    // initWithNickname, online, the connection, induceProperties, then the
    // agent is told processPersonDidAppear (no agent: nothing is told).
    void initWithNicknameOnConnection(const QString &nickname, ZVAbstractConnection *connection);
    // initWithNicknameOnConnection with the chat's connection, the chat, and
    // isQueryParty from the chat's isQuery.
    void initWithNicknameOnChannel(const QString &nickname, ZVAbstractChannel *channel);

    template<class T>
    static T *personWithNicknameOnConnection(const QString &nickname, ZVAbstractConnection *connection)
    {
        T *person = new T();
        person->initWithNicknameOnConnection(nickname, connection);
        return person;
    }
    template<class T>
    static T *personWithNicknameOnChannel(const QString &nickname, ZVAbstractChannel *channel)
    {
        T *person = new T();
        person->initWithNicknameOnChannel(nickname, channel);
        return person;
    }

    // Learns from the connection's persons of the same nickname: their user
    // and host name (from the first that has a user name, while the own one
    // is empty) and their authentication; then, when the nickname equals the
    // connection's exactly, takes the status of its current identity.
    void induceProperties();

    // --- actions (empty here) -----------------------------------------------------------
    virtual void scheduleAuthCheckPrioritizing(bool highPriority);
    virtual void resetWhois();
    virtual void sendFileAtPath(const QString &path);
    virtual void addToFilters();
    virtual void removeFromFilters();
    virtual void addToFriends();
    virtual void removeFromFriends();

    // --- keys -------------------------------------------------------------------------------
    ZVAbstractChannel *channel() const;
    void setChannel(ZVAbstractChannel *channel);
    ZVAbstractConnection *connection() const;
    void setConnection(ZVAbstractConnection *connection);
    // The network of the connection's server; null without one.
    ZVAbstractNetwork *network() const;
    ZVAbstractIdentity *identity() const;
    void setIdentity(ZVAbstractIdentity *identity);
    QVariantMap identityDictionary() const;
    // Empty here; the front end sets the identity to the counterpart built
    // from the dictionary.
    virtual void setIdentityDictionary(const QVariantMap &dictionary);

    bool authenticated() const { return m_authenticated; }
    void setAuthenticated(bool v) { setKeyValue(m_authenticated, v, &ZVAbstractPerson::authenticatedChanged); }
    bool secure() const { return m_secure; }
    void setSecure(bool v) { setKeyValue(m_secure, v, &ZVAbstractPerson::secureChanged); }
    bool ircopStatus() const { return m_ircopStatus; }
    void setIrcopStatus(bool v) { setKeyValue(m_ircopStatus, v, &ZVAbstractPerson::ircopStatusChanged); }
    bool online() const { return m_online; }
    void setOnline(bool v) { setKeyValue(m_online, v, &ZVAbstractPerson::onlineChanged); }
    bool isQueryParty() const { return m_isQueryParty; }
    // Setting it hands the person to the process-wide holder for good.
    void setIsQueryParty(bool v);

    // The connection's nickname equals the identity's ignoring case.
    bool isMe() const;
    // Not available: the away message when there is one, else the localized
    // "AWAY"; available: the localized "AVAILABLE".
    QString statusString() const;
    QString userhost() const;
    QString nuh() const;
    QString mask() const;
    QString banMask() const;
    QString nickname() const;

    // --- mirroring -------------------------------------------------------------------------
    // "description", "identityDictionary" (with an identity), "connectionUUID"
    // (with a connection), "authenticated".
    QVariantMap dictionary() const override;
    // The same keys, as a compact record (the identity's in its own).
    QVariant snapshotDictionary() const override;
    virtual bool announcesKey(const QString &key) const;
    // Clears connection and chat and drops the identity.
    void nilify() override;

    // The owner of every query party (never destroyed).
    static QObject *queryPartyHolder();

Q_SIGNALS:
    void channelChanged();
    void connectionChanged();
    void identityChanged();
    void authenticatedChanged();
    void secureChanged();
    void ircopStatusChanged();
    void onlineChanged();
    void isQueryPartyChanged();
    void statusStringChanged();
    void displayNicknameChanged();

protected:
    void didChangeValueForKey(const QString &key) override;
    // The chats that list this person, once each.
    QVarLengthArray<ZVAbstractChannel *, 2> listingChats() const { return m_indexingChats.toArray(); }

private:
    friend class ZVAbstractChannel;
    friend class ZVAbstractIdentity;
    // The identity's nickname changed (or the identity did).
    void nicknameDidChange();
    // The identity's status or away message changed.
    void identityStatusDidChange() { notifyKey(&ZVAbstractPerson::statusStringChanged); }
    // What the user list shows of the identity changed (nickname, user or
    // host name, real name, status; its privileges): told by the identity
    // itself, which spares each of a chat's many members a path observation
    // through it. Nothing here; the front end's person refreshes its row.
    virtual void identityRowFieldDidChange() {}
    virtual void identityPrivilegesDidChange() {}
    // What statusString shows before translation: a key of the string table,
    // or the away message after a quote mark.
    QString statusSource() const;
    // Owns the identity it holds when nothing owns it: as its first holder
    // (the identity's flag) when it is that, else as its parent.
    void takeIdentity(ZVAbstractIdentity *identity);
    // Whether it owns the identity as its first holder.
    bool ownsAsHolder(const ZVAbstractIdentity *identity) const;
    // Stops holding `identity` (its own, or one it let go of); one it owned
    // as first holder and nothing else took goes with it (`now`) or on a
    // later pass, one it owned as parent on a later pass.
    void dropIdentity(ZVAbstractIdentity *identity, bool now);

    QPointer<ZVAbstractChannel> m_channel;
    QPointer<ZVAbstractConnection> m_connection;
    // Plain: the identity clears it when destroyed (its holders), which
    // spares each member a guarded pointer's shared block.
    ZVAbstractIdentity *m_identity = nullptr;
    // The chats whose nickname index holds this person: nearly always one,
    // held in place of a list (a chat's members come by the ten thousand);
    // more go to a list made for them.
    class IndexingChats
    {
    public:
        IndexingChats() = default;
        ~IndexingChats() { delete list(); }
        IndexingChats(const IndexingChats &) = delete;
        IndexingChats &operator=(const IndexingChats &) = delete;
        void append(ZVAbstractChannel *chat);
        // Removes the first entry of the chat.
        void removeOne(ZVAbstractChannel *chat);
        // A copy, to walk while the chats change the original.
        QVarLengthArray<ZVAbstractChannel *, 2> toArray() const;

    private:
        using List = QVarLengthArray<ZVAbstractChannel *, 2>;
        List *list() const { return (m_bits & 1) ? reinterpret_cast<List *>(m_bits & ~quintptr(1)) : nullptr; }
        // A chat, or a list with the lowest bit set.
        quintptr m_bits = 0;
    };
    IndexingChats m_indexingChats;
    // The record of the first chat that lists it, kept here rather than in
    // that chat's hash of members: in a chat of 100,000 each look-up there
    // was a visit far from the cache, while the person is at hand.
    ZVAbstractChannel *m_entryChat = nullptr;
    ZVMemberEntry m_entry;
    bool m_authenticated = false;
    bool m_secure = false;
    bool m_ircopStatus = false;
    bool m_online = false;
    bool m_isQueryParty = false;
};
