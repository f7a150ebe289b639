#pragma once
// The agent's list of connections, kept in "Connections.zvrData". The stored
// connections are read on the first event-loop pass after creation (reading
// one starts it connecting when its settings say so); the list is saved
// every 60 s, at most two seconds after a change of the list or of a
// stored key of a connection or chat (not their lines, which the periodic
// save takes), and at termination, each save followed by the identity list's.
// The periodic save never holds the event loop for long: the connections are
// archived a few per event-loop pass and the file is encoded and written on a
// thread of its own, at a lower priority than the event loop's.
// Removing connections renumbers the rest 0..n-1.

#include "agent/services/lists/ZVSaveDeadline.h"
#include "core/model/chats/ZVAbstractConnectionController.h"

#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class RBKeyedArchiver;
class ZSIdentityController;

class TQConnectionController : public ZVAbstractConnectionController
{
    Q_OBJECT

public:
    static inline const QString FileName = QStringLiteral("Connections.zvrData");

    // `saveIntervalMs`: the period of the repeating save (60 s).
    explicit TQConnectionController(QObject *parent = nullptr, int saveIntervalMs = 60000);
    ~TQConnectionController() override;

    // The controller made last (the process's), or null.
    static TQConnectionController *shared();

    // The identity list saved after every connection save.
    void setIdentityController(ZSIdentityController *identities) { m_identities = identities; }

    // Reads the file and installs what it holds (scheduled by the constructor).
    void restoreConnections();
    // Installs the connections as the list (one change to the front end).
    void restore(const QList<ZVAbstractConnection *> &connections);
    // Writes the file, then the identity list; false when the write failed.
    // A periodic save still running is superseded (its write, if started, is
    // waited for, so it can never land after this one).
    bool save();
    // The periodic save: archives the connections in slices of about
    // `sliceMs` on the event loop, then encodes and writes the file on a
    // worker thread; the identity list is saved and didSave emitted when the
    // write is done. Does nothing while a save is still running.
    void saveInBackground();
    bool isSaving() const { return m_walk != nullptr || m_writing; }
    void setSaveSliceMs(int ms) { m_sliceMs = ms; }
    // Termination: every chat's own termination step, queries dropped when
    // the agent clears them on quit, save, settings synchronized.
    void willTerminate();

    // The chats (channels, queries, consoles) whose UUID is listed, in allChannels order.
    QList<ZVAbstractChannel *> channelsWithDescriptions(const QStringList &identifiers) const;
    // The first connection whose server address equals the host ignoring case.
    ZVAbstractConnection *connectionWithHostname(const QString &host) const;

    QString filePath() const;
    bool hasRestored() const { return m_restored; }
    int saveInterval() const { return m_saveTimer.interval(); }
    bool isWriteBlocked() const { return m_writeBlocked; }

    // Renumbers `index` of the connections 0..n-1 in their index order.
    static void fixIndexes(const QList<ZVAbstractConnection *> &connections);

    // The deadline of the save after a change (tests shorten it).
    ZVSaveDeadline &saveDeadline() { return m_deadline; }

Q_SIGNALS:
    void didRestore();
    void didSave(bool ok);

protected:
    void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key) override;

private:
    struct Walk;

    bool canWrite(const QString &path);
    void saveStep();
    void didWrite(quint64 generation, bool ok, const QString &error);
    void saveIdentities();
    void supersedeBackgroundSave();
    // Follows the stored keys of every connection, chat and their settings.
    void watchConnections();

    QThreadPool m_savePool;
    QTimer m_saveTimer;
    QTimer m_stepTimer;
    std::unique_ptr<Walk> m_walk;
    QFuture<void> m_write;
    bool m_writing = false;
    quint64 m_saveGeneration = 0;
    int m_sliceMs = 10;
    QPointer<ZSIdentityController> m_identities;
    bool m_restored = false;
    bool m_writeBlocked = false;
    ZVSaveDeadline m_deadline;
};
