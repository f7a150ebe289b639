/*
 * Keeps the list of connections in step with its file. A restore fills the list once; after that a
 * change to the list or to a watched key arms m_deadline, which leads to saveInBackground, as the
 * repeating timer does. A background save runs through saveInBackground, saveStep and a worker
 * thread back to didWrite, while save does the whole job in one blocking call. m_saveGeneration
 * keeps the two apart: raising it voids a background save under way. The worker works on the walk
 * handed to it and posts its result back, so the controller's state changes on the controller's
 * own thread.
 */
#include "agent/services/lists/TQConnectionController.h"

#include "agent/engine/chats/TQChannel.h"

#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVStoredList.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/observing/RBChange.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcConnections, "zerovan.connections")

namespace {
QPointer<TQConnectionController> s_sharedConnectionController;

// The save thread yields its core to the event loop: on a busy machine (or
// one core) the encoding and the write wait while the loop has work.
void lowerSaveThreadPriority()
{
#ifdef Q_OS_LINUX
    // On Linux the nice value belongs to a thread, so the kernel thread ID limits the change to
    // this worker. The value is absolute: setting it again for each write does not add up, and a
    // thread the pool has newly started gets it too. The result is not checked; a failure only
    // leaves the priority as it was.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
}
} // namespace

// A periodic save between its slices: the archive so far and the connections
// still to archive (one removed or deleted meanwhile is skipped).
struct TQConnectionController::Walk
{
    RBKeyedArchiver archiver{ZVStoredList::secretSink()};
    QList<QPointer<ZVAbstractConnection>> roots;
    // Index of the first root not yet handled; it outlives a slice, so the next saveStep resumes
    // there.
    qsizetype next = 0;
    QString path;
};

// The deadline's callback returns whether it started a save.
TQConnectionController::TQConnectionController(QObject *parent, int saveIntervalMs)
    : ZVAbstractConnectionController(parent), m_deadline([this] {
          if (isSaving())
              return false; // it may have archived the connections before the change
          saveInBackground();
          return true;
      })
{
    s_sharedConnectionController = this;
    m_saveTimer.setInterval(saveIntervalMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { saveInBackground(); });
    m_saveTimer.start();
    m_savePool.setMaxThreadCount(1); // its thread runs at a lower priority, for saves only
    // Single shot, because saveStep rearms the timer itself when roots are left over. With a zero
    // interval it fires once pending events have been handled.
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] { saveStep(); });
    // The rest of the start-up completes before connections are read and connect.
    QTimer::singleShot(0, this, [this] { restoreConnections(); });
}

TQConnectionController::~TQConnectionController()
{
    // The worker's lambda holds a plain pointer to this object, so the write must have ended
    // before the members go.
    supersedeBackgroundSave();
}

TQConnectionController *TQConnectionController::shared() { return s_sharedConnectionController.data(); }

QString TQConnectionController::filePath() const { return ZVStyleExtensions::resourcePath(FileName); }

void TQConnectionController::restoreConnections()
{
    if (m_restored)
        return;
    // Set before reading, so a second call, such as the constructor's queued one after a direct
    // call, cannot install the list twice.
    m_restored = true;
    m_deadline.suspend(); // reading the file changes nothing
    const QString path = filePath();
    const ZVStoredList::ReadResult result = ZVStoredList::read(path, QStringLiteral("connections"),
                                                                     ZVStoredList::holdsOnly<ZVAbstractConnection>());
    if (result.status == ZVStoredList::ReadStatus::Corrupt) {
        qCWarning(lcConnections).noquote() << QStringLiteral("Could not load Connections. [%1]").arg(result.error);
        // If the unreadable file still lies at its path, a save would overwrite what may yet be
        // recovered from it. The flag makes canWrite refuse for as long as that file is there.
        m_writeBlocked = QFileInfo::exists(path);
    } else if (result.status == ZVStoredList::ReadStatus::Read) {
        const QList<ZVAbstractConnection *> connections =
            ZVStoredList::objectsOfClass<ZVAbstractConnection>(result.root);
        if (!connections.isEmpty())
            restore(connections);
    }
    m_deadline.resume();
    watchConnections();
    // Emitted whatever the read gave, so listeners also hear of a start with no stored
    // connections.
    Q_EMIT didRestore();
}

void TQConnectionController::restore(const QList<ZVAbstractConnection *> &connections)
{
    setConnections(connections);
}

// Checked anew at each save: once the unreadable file has been moved or deleted, the block is
// lifted for good and writing resumes.
bool TQConnectionController::canWrite(const QString &path)
{
    if (m_writeBlocked && QFileInfo::exists(path)) {
        ZVStoredList::report(
            QStringLiteral("Connections not saved: the unreadable file %1 could not be moved aside").arg(path));
        return false;
    }
    m_writeBlocked = false;
    return true;
}

void TQConnectionController::saveIdentities()
{
    // An identity controller set explicitly comes first. If none was set, or it has been
    // destroyed, the guarded pointer is null and the shared one is used; with neither, nothing is
    // saved.
    if (ZSIdentityController *identities = m_identities ? m_identities.data() : ZSIdentityController::shared())
        identities->save();
}

// Stops a periodic save: its walk is dropped, its write (if started) is
// waited for and its result ignored.
void TQConnectionController::supersedeBackgroundSave()
{
    // Raised before the wait, because a worker that finishes now still queues its didWrite. A
    // write begun at generation 4 then reports 4 against the current 5 and is ignored.
    ++m_saveGeneration;
    m_stepTimer.stop();
    m_walk.reset();
    m_write.waitForFinished();
    m_writing = false;
}

bool TQConnectionController::save()
{
    // Must come before the write below, or the worker could replace the newer file with its older
    // archive.
    supersedeBackgroundSave();
    m_deadline.cancel(); // this write takes every change so far
    watchConnections();
    const QString path = filePath();
    bool ok = false;
    if (canWrite(path)) {
        QString error;
        ok = ZVStoredList::write(path, ZVStoredList::rootList(connections()), &error);
        // noteWrite is told the outcome and decides by its return value whether the warning is
        // logged.
        if (m_deadline.noteWrite(ok))
            qCWarning(lcConnections).noquote() << "Could not save connections." << error;
    }
    saveIdentities();
    Q_EMIT didSave(ok);
    return ok;
}

// Takes a snapshot of the list and runs the first slice at once, within the caller's pass. A
// connection added later is not in this archive; its own change notice schedules another save.
void TQConnectionController::saveInBackground()
{
    if (isSaving())
        return;
    // Chats and settings objects may have been replaced since the last call, so the watches are
    // renewed before each save. The same objects are passed again and again, which watch has to
    // tolerate.
    watchConnections();
    m_walk = std::make_unique<Walk>();
    m_walk->path = filePath();
    for (ZVAbstractConnection *connection : connections())
        if (connection)
            m_walk->roots.append(connection);
    m_walk->archiver.beginRootList();
    saveStep();
}

// Archives at least one root per call, then checks the clock. With a slice of 10 ms and
// connections taking 4 ms each, the check passes after the third (12 ms) and the fourth waits for
// the next pass. After the last root there is no pause: the code goes straight on to the write.
void TQConnectionController::saveStep()
{
    if (!m_walk)
        return;
    QElapsedTimer slice;
    slice.start();
    Walk &walk = *m_walk;
    while (walk.next < walk.roots.size()) {
        ZVAbstractConnection *connection = walk.roots.at(walk.next).data();
        // The guard covers a deleted connection; the lookup covers one that still exists but has
        // left the list, which must not return to the file.
        if (connection && connections().contains(connection))
            walk.archiver.encodeRootElement(QVariant::fromValue<RBCoding *>(connection));
        ++walk.next;
        if (slice.elapsed() >= m_sliceMs && walk.next < walk.roots.size()) {
            m_stepTimer.start(); // the rest after the event loop has run
            return;
        }
    }

    // The archive is encoded and written on a worker, which also frees it
    // (large: freeing it must not hold the event loop either).
    std::shared_ptr<Walk> done(m_walk.release());
    done->roots.clear(); // guards stay on this thread
    const quint64 generation = m_saveGeneration;
    if (!done->archiver.finishRootList()) {
        // Called directly, as no worker has started. It still passes through didWrite, so the
        // identities are saved and didSave reports the failure.
        didWrite(generation, false, done->archiver.error());
        return;
    }
    if (!canWrite(done->path)) {
        // No error text goes along, since canWrite has already reported the reason and didWrite
        // logs only a text it is given.
        didWrite(generation, false, QString());
        return;
    }
    // m_walk is empty from the release above, so from here this flag alone keeps isSaving true
    // until didWrite clears it.
    m_writing = true;
    // The generation is captured by value, so the result carries the number that was current when
    // the write began.
    m_write = QtConcurrent::run(&m_savePool, [this, done = std::move(done), generation]() mutable {
        lowerSaveThreadPriority();
        QString error;
        const bool ok = done->archiver.writeFinishedFile(done->path, &error);
        done.reset();
        // Queued to the controller; dropped if it is gone (its destructor
        // waits for this write first).
        QMetaObject::invokeMethod(
            this, [this, generation, ok, error] { didWrite(generation, ok, error); }, Qt::QueuedConnection);
    });
}

void TQConnectionController::didWrite(quint64 generation, bool ok, const QString &error)
{
    if (generation != m_saveGeneration)
        return; // superseded by a save that reported for itself
    m_writing = false;
    if (m_deadline.noteWrite(ok) && !error.isEmpty())
        qCWarning(lcConnections).noquote() << "Could not save connections." << error;
    saveIdentities();
    Q_EMIT didSave(ok);
}

// The order matters: the chats' own steps and the removal of queries come before save so that the
// file reflects both, and the defaults are synchronized last. The blocking save is used because a
// background one would need the event loop to finish.
void TQConnectionController::willTerminate()
{
    qCInfo(lcConnections) << "Saving...";
    const QList<ZVAbstractChannel *> chats = allChannels();
    for (ZVAbstractChannel *chat : chats)
        if (auto *agentChat = dynamic_cast<TQChannel *>(chat))
            agentChat->willTerminate();
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (agent && agent->clearQueriesOnQuit()) {
        for (ZVAbstractConnection *connection : connections()) {
            // A copy of the list, since removeChannel changes the connection's own list during the
            // loop.
            const QList<ZVAbstractChannel *> chats = connection->channels();
            for (ZVAbstractChannel *chat : chats)
                if (chat && chat->isQuery())
                    connection->removeChannel(chat);
        }
    }
    save();
    RBUserDefaults::standardUserDefaults()->synchronize();
    qCInfo(lcConnections) << "Synchronized defaults";
}

// Walks the chats rather than the identifiers, so an identifier given twice yields its chat once
// and an unknown one yields nothing.
QList<ZVAbstractChannel *> TQConnectionController::channelsWithDescriptions(const QStringList &identifiers) const
{
    QList<ZVAbstractChannel *> out;
    for (ZVAbstractChannel *chat : allChannels())
        if (chat && identifiers.contains(chat->description()))
            out.append(chat);
    return out;
}

ZVAbstractConnection *TQConnectionController::connectionWithHostname(const QString &host) const
{
    for (ZVAbstractConnection *connection : connections()) {
        ZVAbstractServer *server = connection->server();
        if (server && server->address().compare(host, Qt::CaseInsensitive) == 0)
            return connection;
    }
    return nullptr;
}

// Sorts a copy, so the caller's list keeps its order and only the numbers change. Indexes 0, 2 and
// 5 become 0, 1 and 2; with equal indexes the stable sort lets the list order decide. Entries must
// not be null.
void TQConnectionController::fixIndexes(const QList<ZVAbstractConnection *> &connections)
{
    QList<ZVAbstractConnection *> ordered = connections;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](ZVAbstractConnection *a, ZVAbstractConnection *b) { return a->index() < b->index(); });
    for (qsizetype i = 0; i < ordered.size(); ++i)
        ordered.at(i)->setIndex(quint64(i));
}

void TQConnectionController::didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key)
{
    ZVAbstractConnectionController::didChangeValuesAtIndexes(kind, indexes, key);
    if (key != QLatin1String("connections"))
        return;
    // Only a removal leaves gaps in the numbering. It is closed before the save is scheduled, so
    // the file gets the new indexes.
    if (kind == RBChangeRemoval)
        fixIndexes(connections());
    // A connection opened from a link, or one removed, is stored within seconds.
    watchConnections();
    m_deadline.schedule();
}

// Reaches the connections, their chats and the settings objects of both. Called after a restore,
// on each change of the list and before each save, so that objects which appeared in between are
// followed as well. A stored key missing from these lists would reach the file only with the next
// save made for another reason.
void TQConnectionController::watchConnections()
{
    // The stored keys only: status, unread counts and lines change all the time.
    static const QStringList connectionKeys{
        QStringLiteral("channels"),        QStringLiteral("preferredNetworkUUID"), QStringLiteral("preferredAddress"),
        QStringLiteral("preferredPort"),   QStringLiteral("currentIdentity"),      QStringLiteral("nextIdentity"),
        QStringLiteral("server"),          QStringLiteral("highlights"),           QStringLiteral("autoexec"),
        QStringLiteral("encoding"),        QStringLiteral("expanded"),             QStringLiteral("index"),
        QStringLiteral("joinDelay"),       QStringLiteral("nickname"),             QStringLiteral("advancedSettings"),
        QStringLiteral("proxy")};
    static const QStringList chatKeys{QStringLiteral("name"),     QStringLiteral("password"),
                                      QStringLiteral("highlights"), QStringLiteral("autoexec"),
                                      QStringLiteral("index"),    QStringLiteral("encoding"),
                                      QStringLiteral("advancedSettings"), QStringLiteral("starOccurences")};
    for (ZVAbstractConnection *connection : connections()) {
        if (!connection)
            continue;
        m_deadline.watch(connection, connectionKeys);
        m_deadline.watch(connection->advancedSettings());
        m_deadline.watch(connection->proxy());
        for (ZVAbstractChannel *chat : connection->channels()) {
            if (!chat)
                continue;
            m_deadline.watch(chat, chatKeys);
            m_deadline.watch(chat->advancedSettings());
        }
    }
}
