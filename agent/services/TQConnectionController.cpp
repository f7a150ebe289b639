/*
 * Keeps the agent's list of connections and its file in step. The constructor starts the save
 * timer and queues a single restore for a later event-loop pass; willTerminate() does the last
 * save after tidying the chats. A file that could not be read and still lies at its path blocks
 * writing, so that save() does not replace it. Each save also saves the identities and announces
 * its outcome through didSave. Removing a connection renumbers those that remain.
 */
#include "agent/services/TQConnectionController.h"

#include "agent/engine/TQChannel.h"

#include "agent/services/ZSIdentityController.h"
#include "agent/services/ZVStoredList.h"
#include "core/model/ZVAbstractChannel.h"
#include "core/model/ZVAbstractConnection.h"
#include "core/model/ZVAbstractNetwork.h"
#include "core/model/ZVAbstractServer.h"
#include "core/model/ZVAgentProtocol.h"
#include "core/model/ZVCoreBridge.h"
#include "core/utilities/RBChange.h"
#include "core/utilities/RBUserDefaults.h"
#include "core/utilities/ZVStyleExtensions.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcConnections, "zerovan.connections")

namespace {
// Becomes null by itself when the controller is destroyed, so shared() then returns null rather
// than a dangling pointer.
QPointer<TQConnectionController> s_shared;
}

TQConnectionController::TQConnectionController(QObject *parent, int saveIntervalMs)
    : ZVAbstractConnectionController(parent)
{
    s_shared = this;
    m_saveTimer.setInterval(saveIntervalMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { save(); });
    m_saveTimer.start();
    // The rest of the start-up completes before connections are read and connect.
    QTimer::singleShot(0, this, [this] { restoreConnections(); });
}

TQConnectionController::~TQConnectionController() = default;

TQConnectionController *TQConnectionController::shared() { return s_shared.data(); }

QString TQConnectionController::filePath() const { return ZVStyleExtensions::resourcePath(FileName); }

void TQConnectionController::restoreConnections()
{
    if (m_restored)
        return;
    // Set before reading, so a second call does nothing even if it comes while the first is still
    // at work. didRestore is emitted once, whether the read gave connections, nothing or an error.
    m_restored = true;
    const QString path = filePath();
    const ZVStoredList::ReadResult result = ZVStoredList::read(path, QStringLiteral("connections"));
    if (result.status == ZVStoredList::ReadStatus::Corrupt) {
        qCWarning(lcConnections).noquote() << QStringLiteral("Could not load Connections. [%1]").arg(result.error);
        // Saves are held back just when the unreadable file is still in place; if it is gone from
        // this path, there is nothing to overwrite.
        m_writeBlocked = QFileInfo::exists(path);
    } else if (result.status == ZVStoredList::ReadStatus::Read) {
        const QList<ZVAbstractConnection *> connections =
            ZVStoredList::objectsOfClass<ZVAbstractConnection>(result.root);
        if (!connections.isEmpty())
            restore(connections);
    }
    Q_EMIT didRestore();
}

void TQConnectionController::restore(const QList<ZVAbstractConnection *> &connections)
{
    setConnections(connections);
}

// Returns whether the connection list was written. A blocked or failed write does not keep the
// identities from being saved, and their outcome is not part of the result.
bool TQConnectionController::save()
{
    const QString path = filePath();
    bool ok = false;
    // The file is looked for again on each save: once it has been moved or deleted, the block is
    // lifted for good and writing resumes.
    if (m_writeBlocked && QFileInfo::exists(path)) {
        ZVStoredList::report(
            QStringLiteral("Connections not saved: the unreadable file %1 could not be moved aside").arg(path));
    } else {
        m_writeBlocked = false;
        QString error;
        ok = ZVStoredList::write(path, ZVStoredList::rootList(connections()), &error);
        if (!ok)
            qCWarning(lcConnections).noquote() << "Could not save connections." << error;
    }
    if (ZSIdentityController *identities = m_identities ? m_identities.data() : ZSIdentityController::shared())
        identities->save();
    Q_EMIT didSave(ok);
    return ok;
}

// The order matters: chats finish first, queries are then removed if the preference asks for it,
// and the save comes after both, so the stored list no longer holds the removed queries.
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
            // The loop walks its own copy of the list, because removeChannel() changes the
            // connection's channels meanwhile.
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

// The result follows the order of allChannels(), not that of the identifiers. Identifiers without
// a match are skipped, and chats sharing a description are all returned.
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

// Closes gaps while keeping the relative order: indexes 0, 2, 3 become 0, 1, 2. Equal indexes keep
// their order in the list. Just the copy is sorted, and the entries must not be null.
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
    // Other kinds of change, and changes under other keys, leave the indexes as they are.
    if (kind == RBChangeRemoval && key == QLatin1String("connections"))
        fixIndexes(connections());
}
