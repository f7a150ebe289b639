#pragma once
// The agent's person: another user on IRC (a chat member, a query's party,
// or the online person made up for a buddy). Adds the WHOIS texts, the CTCP
// request and reply writers, the translation of channel mode letters into
// privilege levels, and the actions the front end's twin forwards (NickServ
// status check, file send, buddy and filter shortcuts).
//
// A new person has a new ZVOnlineIdentity and shows "-" in every WHOIS
// field. Its identity crosses the link as "identityDictionary".
//
// CTCP writers: a string argument goes out through the connection's
// writeString (flood control, the connection's encoding); a byte argument
// (a DCC offer's file name already in the peer's encoding) goes out
// unchanged as one raw line that bypasses flood control. A byte argument
// holding CR, LF or NUL is refused (it would end the line early).

#include "core/model/chats/ZVAbstractPerson.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

class ZVOnlineIdentity;

class ZVPerson : public ZVAbstractPerson
{
    Q_OBJECT
    Q_PROPERTY(QString signonDate READ signonDate WRITE setSignonDate NOTIFY signonDateChanged)
    Q_PROPERTY(QString idleTime READ idleTime WRITE setIdleTime NOTIFY idleTimeChanged)
    Q_PROPERTY(QString channelNames READ channelNames WRITE setChannelNames NOTIFY channelNamesChanged)
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY serverNameChanged)
    Q_PROPERTY(QString ircopString READ ircopString WRITE setIrcopString NOTIFY ircopStringChanged)

public:
    Q_INVOKABLE explicit ZVPerson(QObject *parent = nullptr);
    ~ZVPerson() override;

    // The privilege level of a channel mode letter: v 1, h 2, o 3, a 4, q 6,
    // O 7, anything else 0.
    static qint16 privilegeForMode(QChar mode);

    // Removes the person from its chat by nickname; without a chat it only logs.
    void remove();

    // --- WHOIS -------------------------------------------------------------------
    void resetWhois() override;
    QString signonDate() const { return whoisText(&Whois::signonDate); }
    void setSignonDate(const QString &v) { setWhoisText(&Whois::signonDate, v, &ZVPerson::signonDateChanged); }
    QString idleTime() const { return whoisText(&Whois::idleTime); }
    void setIdleTime(const QString &v) { setWhoisText(&Whois::idleTime, v, &ZVPerson::idleTimeChanged); }
    QString channelNames() const { return whoisText(&Whois::channelNames); }
    void setChannelNames(const QString &v) { setWhoisText(&Whois::channelNames, v, &ZVPerson::channelNamesChanged); }
    QString serverName() const { return whoisText(&Whois::serverName); }
    void setServerName(const QString &v) { setWhoisText(&Whois::serverName, v, &ZVPerson::serverNameChanged); }
    QString ircopString() const { return whoisText(&Whois::ircopString); }
    void setIrcopString(const QString &v) { setWhoisText(&Whois::ircopString, v, &ZVPerson::ircopStringChanged); }

    // --- privileges -----------------------------------------------------------------
    // Appends the level to the identity's privileges (a level may appear twice).
    void addPrivilege(int level);
    // Removes every entry equal to the level.
    void removePrivilege(int level);
    void setValueForMode(bool on, QChar mode);

    // --- CTCP ------------------------------------------------------------------------
    // `arguments`: a QString, a QByteArray, or anything else (none).
    void sendSubcodeRequest(const QString &command, const QVariant &arguments);
    void sendSubcodeReply(const QString &command, const QVariant &arguments);

    // --- actions ---------------------------------------------------------------------
    // The connection's NickServ status checker, high or low priority (the
    // connection passes it on only on networks with authService 1).
    void scheduleAuthCheckPrioritizing(bool highPriority) override;
    // A DCC send of the file to this person (the agent's DCC service).
    void sendFileAtPath(const QString &path) override;
    void addToFilters() override;
    void removeFromFilters() override;
    void addToFriends() override;
    void removeFromFriends() override;

    // --- mirroring -----------------------------------------------------------------------
    QString replacementKeyForWiring(const QString &key) const override;
    bool announcesKey(const QString &key) const override;

protected:
    // Its keys' signals, and its bases', all pass through notifyKey: no
    // connection to its own signals for each of a chat's many members.
    bool announcesKeysItself() const override { return true; }

Q_SIGNALS:
    void signonDateChanged();
    void idleTimeChanged();
    void channelNamesChanged();
    void serverNameChanged();
    void ircopStringChanged();

private:
    void sendSubcode(const char *verb, const QString &command, const QVariant &arguments);

    // The WHOIS texts, made by the first that is not "-": most members are
    // never asked about, and a chat has them by the ten thousand.
    struct Whois
    {
        QString signonDate, idleTime, channelNames, serverName, ircopString;
    };
    QString whoisText(QString Whois::*field) const;
    void setWhoisText(QString Whois::*field, const QString &value, void (ZVPerson::*notify)());

    std::unique_ptr<Whois> m_whois;
};
