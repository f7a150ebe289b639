#pragma once
// NAT-PMP port mapping for DCC listeners, on a thread of its own: maps a
// local TCP port to the same external port for 3600 s (renewed at half
// time) while a listener is bound, removes the mapping afterwards and at
// exit, and learns the gateway's public address for offers.
//
// The gateway is the system's default route, or the address in the
// environment variable ZEROVAN_NATPMP_GATEWAY ("off" turns mapping off).
// A gateway that does not answer is logged once; requests then give up
// after a few seconds each.

#include <QHostAddress>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class ZVPortMapper
{
public:
    static constexpr quint32 Lifetime = 3600;

    static ZVPortMapper *shared();
    // The mapper when something made it already, else null.
    static ZVPortMapper *sharedIfMade();
    ~ZVPortMapper();

    bool isEnabled() const { return m_enabled; }
    // From any thread; handled in order on the mapper's thread.
    void mapPort(quint16 port);
    void unmapPort(quint16 port);
    // `done` runs on the main thread with the public address (null when
    // there is none: mapping off, or no answer).
    void requestPublicAddress(QObject *context, std::function<void(const QHostAddress &)> done);
    // Removes every mapping and stops the thread (bounded; at exit).
    void shutdown();

private:
    ZVPortMapper();
    struct Job
    {
        enum Kind { Map, Unmap, Address, Stop } kind;
        quint16 port = 0;
        std::function<void()> after;
    };
    void push(Job job);
    void run();
    // One request and its answer; false when the gateway stays silent.
    bool exchange(int protocol, quint16 port, quint32 lifetime, bool address, QHostAddress *publicAddress);

    bool m_enabled = false;
    quint32 m_gateway = 0; // network order; 0: the system's
    bool m_reportedSilent = false;
    bool m_silent = false; // the last request went unanswered
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::map<quint16, std::chrono::steady_clock::time_point> m_mapped; // port -> renewal time
    QHostAddress m_public;
    bool m_publicKnown = false;
    bool m_stopped = false;
    std::thread m_thread;
};
