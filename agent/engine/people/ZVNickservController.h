#pragma once
// Asks NickServ, for one connection, whether people are logged in to their
// nicknames ("PRIVMSG NickServ :STATUS a b ..."), so that a person's
// `authenticated` flag can show it. Nicknames wait in two lists: high
// priority ones go out within about 5 s, low priority ones in the regular
// 20 s cycle, at most 16 names a line and a tick.
//
// The connection passes requests on only on networks whose login service is
// NickServ (authService 1), and calls reset when it goes down, so nothing is
// asked for people of an earlier connection.
//
// The controller remembers which names it asked about in the last 60 s
// (wasAskedRecently), so that incoming lines accept a STATUS answer only for
// a name we asked about: anybody can send us a notice that looks like one.

#include "agent/engine/threads/ZVEngineClock.h"
#include "core/model/chats/ZVAbstractConnection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class ZVAbstractPerson;

class ZVNickservController : public QObject
{
    Q_OBJECT
public:
    static constexpr int BatchSize = 16;
    static constexpr double HighInterval = 5.0;
    static constexpr double LowInterval = 20.0;
    static constexpr double AskedMemory = 60.0;

    // Starts the 20 s and 5 s timers, which run for the life of the
    // controller. The connection is not owned (it owns the controller).
    explicit ZVNickservController(ZVAbstractConnection *connection,
                                  std::shared_ptr<ZVEngineClock> clock = ZVEngineClock::system(),
                                  QObject *parent = nullptr);
    ~ZVNickservController() override;

    // The person's identity nickname, appended unless already listed (exact
    // comparison); a name may wait in both lists.
    void addHighPriorityRequest(ZVAbstractPerson *person);
    void addLowPriorityRequest(ZVAbstractPerson *person);
    void addHighPriorityRequestForNickname(const QString &nickname);
    void addLowPriorityRequestForNickname(const QString &nickname);

    // Drops every waiting request and the memory of names asked.
    void reset();

    // Timer action every 5 s: a batch when high priority names wait.
    void spawnHigh();
    // Timer action every 20 s: one batch of at most 16 names, high priority
    // ones first; each name sent leaves both lists.
    void spawn();
    // Sends the names in lines of at most 16, each name once.
    void spawn(const QStringList &nicknames);

    // Whether a STATUS question for this nickname (ignoring case) went out
    // within the last 60 s.
    bool wasAskedRecently(const QString &nickname) const;

    QStringList highRequests() const { return m_high; }
    QStringList lowRequests() const { return m_low; }
    ZVAbstractConnection *connection() const { return m_connection.data(); }

private:
    static QString nicknameOf(ZVAbstractPerson *person);
    void forgetOldAsks() const;

    QPointer<ZVAbstractConnection> m_connection;
    std::shared_ptr<ZVEngineClock> m_clock;
    std::unique_ptr<ZVRepeatingTimer> m_lowTimer;
    std::unique_ptr<ZVRepeatingTimer> m_highTimer;
    QStringList m_high;
    QStringList m_low;
    // Case-folded nickname -> time it was last asked about.
    mutable QHash<QString, double> m_asked;
};
