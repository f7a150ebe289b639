#pragma once
// One ISON line the presence poll sent, with the queries and buddies it asks
// about. The server answers each ISON line with one 303 reply in order; the
// reply names the ones that are online, so every other entry of the call is
// offline.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class ZVISONCall
{
public:
    ZVISONCall() = default;
    ZVISONCall(QStringList names, QList<QPointer<QObject>> queue)
        : m_names(std::move(names)), m_queue(std::move(queue))
    {
    }

    // The name an entry is polled under: a query's name, a buddy's content.
    static QString nameOf(const QObject *entry);

    // Sorts the entries by the reply's online names (compared ignoring
    // case) into on() and off(); the queue is then empty and the call
    // processed.
    void parseReply(const QStringList &onlineNames);

    // The nicknames written in the line.
    QStringList names() const { return m_names; }
    QList<QPointer<QObject>> queue() const { return m_queue; }
    QList<QPointer<QObject>> on() const { return m_on; }
    QList<QPointer<QObject>> off() const { return m_off; }
    bool processed() const { return m_processed; }

private:
    QStringList m_names;
    QList<QPointer<QObject>> m_queue;
    QList<QPointer<QObject>> m_on;
    QList<QPointer<QObject>> m_off;
    bool m_processed = false;
};
