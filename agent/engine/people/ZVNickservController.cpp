/*
 * Queues nicknames and asks NickServ for their STATUS in batches, so that one line can cover
 * several names. Two repeating timers drain the high and low queues through spawn, which hands a
 * batch to spawn(nicknames) to write it and note the time in m_asked. wasAskedRecently reads that
 * memory, and entries older than AskedMemory are dropped before it is used.
 */
#include "agent/engine/people/ZVNickservController.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"

namespace {

void appendOnce(QStringList &list, const QString &nickname)
{
    // A name with a blank would split into two names on the STATUS line.
    if (nickname.isEmpty() || nickname.contains(QLatin1Char(' ')) || list.contains(nickname))
        return;
    list.append(nickname);
}

} // namespace

ZVNickservController::ZVNickservController(ZVAbstractConnection *connection, std::shared_ptr<ZVEngineClock> clock,
                                           QObject *parent)
    : QObject(parent), m_connection(connection), m_clock(clock ? std::move(clock) : ZVEngineClock::system())
{
    m_lowTimer = m_clock->repeat(LowInterval, [this] { spawn(); });
    m_highTimer = m_clock->repeat(HighInterval, [this] { spawnHigh(); });
}

ZVNickservController::~ZVNickservController() = default;

QString ZVNickservController::nicknameOf(ZVAbstractPerson *person)
{
    // A missing person or identity gives an empty name, which appendOnce then drops.
    if (!person || !person->identity())
        return QString();
    return person->identity()->nickname();
}

void ZVNickservController::addHighPriorityRequest(ZVAbstractPerson *person)
{
    addHighPriorityRequestForNickname(nicknameOf(person));
}

void ZVNickservController::addLowPriorityRequest(ZVAbstractPerson *person)
{
    addLowPriorityRequestForNickname(nicknameOf(person));
}

void ZVNickservController::addHighPriorityRequestForNickname(const QString &nickname) { appendOnce(m_high, nickname); }

void ZVNickservController::addLowPriorityRequestForNickname(const QString &nickname) { appendOnce(m_low, nickname); }

void ZVNickservController::reset()
{
    m_high.clear();
    m_low.clear();
    // With the memory emptied too, wasAskedRecently is false for names asked before the reset.
    m_asked.clear();
}

void ZVNickservController::spawnHigh()
{
    // Low names alone do not start a batch on this tick, but once a high one does, spawn fills the
    // batch up with them.
    if (!m_high.isEmpty())
        spawn();
}

void ZVNickservController::spawn()
{
    const QStringList all = m_high + m_low;
    if (all.isEmpty())
        return;
    const QStringList batch = all.mid(0, BatchSize);
    for (const QString &name : batch) {
        // A name can wait in both queues, since appendOnce checks one list. With high [a] and low
        // [a, b], a batch that takes a clears both copies.
        m_high.removeAll(name);
        m_low.removeAll(name);
    }
    spawn(batch);
}

void ZVNickservController::spawn(const QStringList &nicknames)
{
    forgetOldAsks();
    QStringList rest = nicknames;
    while (!rest.isEmpty()) {
        const QStringList slice = rest.mid(0, BatchSize);
        QStringList line;
        for (const QString &name : slice) {
            // Takes out later copies as well, so a repeated name is asked once per call.
            rest.removeAll(name);
            if (!line.contains(name))
                line.append(name);
        }
        // Checked before m_asked is filled, so names that could not be sent do not count as asked.
        ZVAbstractConnection *connection = m_connection.data();
        if (!connection)
            return;
        const double now = m_clock->now();
        for (const QString &name : line)
            m_asked.insert(name.toCaseFolded(), now);
        connection->writeString(QStringLiteral("PRIVMSG NickServ :STATUS %1").arg(line.join(QLatin1Char(' '))));
    }
}

void ZVNickservController::forgetOldAsks() const
{
    const double oldest = m_clock->now() - AskedMemory;
    for (auto it = m_asked.begin(); it != m_asked.end();) {
        // An entry exactly AskedMemory old is kept. erase returns the next valid iterator, so the
        // loop advances by hand in the other branch alone.
        if (it.value() < oldest)
            it = m_asked.erase(it);
        else
            ++it;
    }
}

bool ZVNickservController::wasAskedRecently(const QString &nickname) const
{
    forgetOldAsks();
    return m_asked.contains(nickname.toCaseFolded());
}
