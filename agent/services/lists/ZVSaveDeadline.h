#pragma once
// When a stored list is written after a change: a deadline that starts with
// the first unsaved change and is not moved by later ones (they join that
// write), so a steady stream of changes cannot keep the list unsaved and a
// crash loses at most the last couple of seconds. A write that failed (a
// full disk) is tried again every second until one succeeds.
//
// watch() makes the deadline follow an object's keys: the NOTIFY signals of
// the named properties and the to-many changes of the named list keys (every
// key but the ignored ones when none is named). Main thread only.

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>

class RBObservable;

class ZVSaveDeadline : public QObject
{
    Q_OBJECT

public:
    // What the deadline runs. It answers false when the write cannot start
    // yet (another write of the same file is running): the deadline then
    // tries again shortly.
    using Writer = std::function<bool()>;
    static constexpr int DefaultDelayMs = 2000;
    static constexpr int BusyRetryMs = 100;
    static constexpr int FailedRetryMs = 1000;

    explicit ZVSaveDeadline(Writer writer, QObject *parent = nullptr);

    // Longest time from the first unsaved change to its write.
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }
    int delay() const { return m_delayMs; }
    bool isPending() const { return m_timer.isActive(); }
    // Changes wait for no deadline until resume() (while a file is read).
    void suspend() { ++m_suspended; }
    void resume() { --m_suspended; }

    // Follows the keys of `object` (once per object; it may go away at any time).
    void watch(RBObservable *object, const QStringList &keys = {}, const QStringList &ignored = {});
    bool isWatching(const QObject *object) const { return m_watched.contains(object); }

public Q_SLOTS:
    // A change: starts the deadline unless one runs.
    void schedule();
    // Writes now if a change waits (the deadline is dropped).
    void flush();
    void cancel() { m_timer.stop(); }
    // What a write did: after a failure the changes wait and the write is
    // tried again shortly. True for the first failure after a success (the
    // one to report: a full disk fails every retry alike).
    bool noteWrite(bool written);

private:
    void fire();

    Writer m_writer;
    QTimer m_timer;
    int m_delayMs = DefaultDelayMs;
    int m_suspended = 0;
    bool m_failing = false;
    QSet<const QObject *> m_watched;
};
