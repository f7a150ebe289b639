#pragma once
// A load generator for one channel (the debug command "STRESS"): ten times a
// second the channel's connection is made to believe that a server event
// arrived (a fake user joins, a random member parts, or a random member says
// a random line), through the connection's ordinary parser callbacks, so the
// whole road of received lines is exercised. Main thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "agent/engine/chats/TQChannel.h"

#include <functional>

class TQConnection;

class ZSStressTester : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickMs = 100;

    explicit ZSStressTester(QObject *parent = nullptr);
    ~ZSStressTester() override;

    void setChannel(TQChannel *channel);
    TQChannel *channel() const { return m_channel.data(); }
    // Starts the timer and loads the lines: "Stress.txt" of the data folder,
    // split at every line feed, when it exists, else 100 unique strings.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    // One fake event.
    void fire();
    const QStringList &lines() const { return m_lines; }

    // A number below `bound` from the tester's generator (seeded with the
    // time at first use); tests may replace it.
    static quint32 randomNumberBelow(quint32 bound);
    static void setRandomSource(std::function<quint32(quint32 bound)> source);

private:
    TQConnection *connection() const;

    QPointer<TQChannel> m_channel;
    QTimer m_timer;
    QStringList m_lines;
};
