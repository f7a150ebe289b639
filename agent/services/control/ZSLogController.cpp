/*
 * Writes chat lines to two independent logs: plain text files, one per chat and day, and records
 * in an RBLogStore, grouped by network, chat and session. logLineInChat() is the way in; a line
 * that cannot be written waits in m_plainPending or m_waiting, and the commit timer tries again.
 * Stored lines are also kept in m_uncommitted until saveLogs() commits, so that a lost transaction
 * can be queued again in order. Each chat carries its own open file and current session, which the
 * methods here read and write back. Old sessions are pruned on a timer of their own.
 */
#include "agent/services/control/ZSLogController.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/process/ZVAgentGlobals.h"
#include "core/model/logs/RBLogStore.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/session/RBDayWatcher.h"
#include "core/utilities/text/RBEncodingExtensions.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLogs, "zerovan.agent.logs")

RB_SHARED_CLASS(ZSLogController);

namespace {

// defaults() and loadPreferences() share the five setting names, so changing a string here makes a
// value saved under the old name unreadable.
const QString kEnableLogs = QStringLiteral("enableLogs");
const QString kPlainLogsEnabled = QStringLiteral("plainLogsEnabled");
const QString kRichLogsEnabled = QStringLiteral("richLogsEnabled");
const QString kPruneRichLogs = QStringLiteral("pruneRichLogs");
const QString kPruneRichLogsDays = QStringLiteral("pruneRichLogsDays");
const QString kPlainDescription = QStringLiteral("msgPlainDescription");
const QString kType = QStringLiteral("msgType");
const QString kDate = QStringLiteral("date");
const QString kIdentifier = QStringLiteral("msgID");
const QString kUnknownNetwork = QStringLiteral("Unknown Network");
// Counted in UTF-8 bytes, not characters: the usual limit of file systems for one name.
constexpr int kPathComponentBytes = 255;

// Whether a property list can hold the value (the store keeps records as one).
bool storable(const QVariant &value, int depth = 0)
{
    // Bounds the recursion. A value nested deeper than 32 levels is refused, and with it the
    // top-level value that holds it.
    if (depth > 32)
        return false;
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QDateTime:
        // An invalid date has no moment that could be written down.
        return value.toDateTime().isValid();
    case QMetaType::QVariantList:
        // One entry that cannot be stored rules out the whole list; the same goes for maps below.
        for (const QVariant &entry : value.toList())
            if (!storable(entry, depth + 1))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (!storable(it.value(), depth + 1))
                return false;
        return true;
    }
    // An invalid QVariant also ends here, since its type is unknown.
    default:
        return false;
    }
}

// The keys a stored record leaves out (the line's date and identifier have
// their own columns); by length first, as nearly every key passes.
bool droppedKey(const QString &key)
{
    static const QString starred = QStringLiteral("msgStarred"), embedded = QStringLiteral("msgEmbedded"),
                         unencrypted = QStringLiteral("msgUnencrypted");
    // Each case must equal the length of its key, or the comparison is not reached and the key
    // gets stored. "msgID" has 5 characters and is dropped; "msgType" has 7, matches no case and
    // stays in the record.
    switch (key.size()) {
    case 4:
        return key == kDate;
    case 5:
        return key == kIdentifier;
    case 10:
        return key == starred;
    case 11:
        return key == embedded;
    case 14:
        return key == unencrypted;
    case 19:
        return key == kPlainDescription;
    default:
        return false;
    }
}

// The record as the store keeps it, in the line's key order, into `fields`
// (emptied first; a list kept from the last line reuses its storage). The
// fields share the line's keys and values: no dictionary is built for a
// record that is only written out.
void collectStoredFields(const QVariantMap &line, QList<std::pair<QString, QVariant>> &fields)
{
    fields.clear();
    fields.reserve(line.size());
    for (auto it = line.cbegin(); it != line.cend(); ++it) {
        if (droppedKey(it.key()))
            continue;
        // A value that cannot be stored costs only its own field; the rest of the record is kept.
        if (!storable(it.value())) {
            qCDebug(lcLogs).noquote() << "Rich log: leaving out the record's" << it.key();
            continue;
        }
        fields.emplace_back(it.key(), it.value());
    }
}

// Makes `relative` (components below `base`) exist, every folder made here 0700.
bool makeFolders(const QString &base, const QStringList &relative)
{
    QString path = base;
    if (!QFileInfo::exists(path)) {
        if (!QDir().mkpath(path))
            return false;
        ::chmod(QFile::encodeName(path).constData(), S_IRWXU);
    }
    for (const QString &component : relative) {
        path += QLatin1Char('/') + component;
        // A folder that already exists keeps its permissions. A plain file of that name is not
        // skipped, so mkdir fails and the caller gets false.
        if (QFileInfo(path).isDir())
            continue;
        if (!QDir().mkdir(path))
            return false;
        ::chmod(QFile::encodeName(path).constData(), S_IRWXU);
    }
    return true;
}

// Gives null for a null chat as well as for one of another class, so callers need a single check.
TQChannel *agentChat(ZVAbstractChannel *chat)
{
    return qobject_cast<TQChannel *>(chat);
}

// Without a connection controller the list is empty, and the loops over it simply do nothing.
QList<ZVAbstractChannel *> allChats()
{
    TQConnectionController *list = ZVAgentGlobals::connectionController();
    return list ? list->allChannels() : QList<ZVAbstractChannel *>();
}

bool terminating()
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    return agent && agent->isTerminating();
}

} // namespace

ZSLogController::ZSLogController(QObject *parent) : RBSharedObject(parent)
{
    // The plain log's file name holds the day, but plainLogInChat() asks for a path only when a
    // chat has no handle. Resetting the handles at the day change is what leads to the new file.
    m_dayToken = RBNotificationCenter::defaultCenter().addObserver(
        RBDayDidChangeNotification, [this](const RBNotification &) { resetHandles(); });
    // Null picks the system clock, and the call also starts the periodic timers.
    setClock(nullptr);
}

// Writes nothing out: lines still in m_waiting go with the object unless saveLogs() has stored
// them before.
ZSLogController::~ZSLogController() = default;

ZSLogController *ZSLogController::shared()
{
    return sharedInstance<ZSLogController>();
}

// Either argument may be empty and then stands for the system's own. The clock drives timers and
// due times, while the date source names the day's file, stamps sessions and sets the pruning
// cutoff. Only the three periodic timers are renewed; a commit timer already running stays on the
// clock that made it.
void ZSLogController::setClock(std::shared_ptr<ZVEngineClock> clock, DateClock dates)
{
    m_clock = clock ? std::move(clock) : ZVEngineClock::system();
    m_dates = dates ? std::move(dates) : DateClock([] { return QDateTime::currentDateTime(); });
    startTimers();
}

void ZSLogController::startTimers()
{
    // Assigning over the members replaces the timers of an earlier clock, so each job keeps a
    // single one.
    m_syncTimer = m_clock->repeat(SyncIntervalSeconds, [this] { syncHandles(); });
    m_saveTimer = m_clock->repeat(SaveIntervalSeconds, [this] { saveLogs(); });
    m_pruneTimer = m_clock->repeat(PruneIntervalSeconds, [this] { pruneLogsIfNeeded(); });
}

QDateTime ZSLogController::currentDate() const
{
    return m_dates();
}

// --- settings --------------------------------------------------------------------------------

QVariantMap ZSLogController::defaults() const
{
    return {{kEnableLogs, qint64(1)},
            {kPlainLogsEnabled, qint64(0)},
            {kRichLogsEnabled, qint64(1)},
            {kPruneRichLogs, qint64(1)},
            {kPruneRichLogsDays, qint64(30)}};
}

// Does not fall back on defaults(): a missing key reads as false or as 0 days, so the caller has
// to pass a complete set. With pruning on and 0 days, the cutoff is the present moment.
void ZSLogController::loadPreferences(const QVariantMap &values)
{
    m_logsEnabled = values.value(kEnableLogs).toBool();
    m_plainLogsEnabled = values.value(kPlainLogsEnabled).toBool();
    m_richLogsEnabled = values.value(kRichLogsEnabled).toBool();
    m_pruneRichLogs = values.value(kPruneRichLogs).toBool();
    // Read as an unsigned 32-bit value.
    m_pruneRichLogsDays = quint64(quint32(values.value(kPruneRichLogsDays).toLongLong()));
}

// --- names -----------------------------------------------------------------------------------

QString ZSLogController::safePathComponent(const QString &name)
{
    // Worked example: in "../a" the first dot becomes "_" because nothing precedes it, the second
    // dot stays, and the slash becomes "_", which gives "_._a".
    QString out;
    out.reserve(name.size());
    int bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        // A surrogate pair is read as one code point, so it is counted and kept or cut as a whole.
        // Half a pair on its own is replaced below.
        const char32_t code = name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()
                                  ? QChar::surrogateToUcs4(name.at(i), name.at(i + 1))
                                  : char32_t(name.at(i).unicode());
        const qsizetype units = code > 0xFFFF ? 2 : 1;
        QString piece = name.mid(i, units);
        // Replacing a leading dot rules out "." and ".." as results, and a slash can no longer
        // split the name into two folders.
        if (code == U'/' || QChar::category(code) == QChar::Other_Control ||
            (units == 1 && QChar(name.at(i)).isSurrogate()) || (out.isEmpty() && code == U'.'))
            piece = QStringLiteral("_");
        const int size = int(piece.toUtf8().size());
        // Stops before the character that would not fit. With 254 bytes used, a two-byte character
        // would make 256, so the name ends at 254.
        if (bytes + size > kPathComponentBytes)
            break;
        bytes += size;
        out += piece;
        i += units;
    }
    // An empty component would vanish from the joined path and move the file up one level.
    if (out.isEmpty())
        out = QStringLiteral("_");
    return out;
}

// Any missing link in the chain gives a null string, and each caller picks its own substitute:
// pathForPlainLog() uses a fixed name, richLineFor() an empty string.
QString ZSLogController::networkNameOf(const ZVAbstractChannel *chat)
{
    ZVAbstractConnection *connection = chat ? chat->connection() : nullptr;
    ZVAbstractServer *server = connection ? connection->server() : nullptr;
    ZVAbstractNetwork *network = server ? server->network() : nullptr;
    return network ? network->name() : QString();
}

// Applies the same filter as richLineFor(), for a caller that wants the record alone.
RBPlistRecord ZSLogController::storedRecord(const QVariantMap &line)
{
    RBPlistRecord out;
    collectStoredFields(line, out.fields);
    return out;
}

// --- lines -------------------------------------------------------------------------------------

void ZSLogController::logLineInChat(const QVariantMap &line, ZVAbstractChannel *abstractChat)
{
    TQChannel *chat = agentChat(abstractChat);
    // Only a TQChannel carries the file handle and session that logging depends on; other chats
    // are passed over.
    if (!m_logsEnabled || !chat)
        return;
    if (ZVAbstractAdvancedSettings *settings = chat->advancedSettings(); settings && settings->excludeFromLog())
        return;
    // The two logs do not depend on each other: a plain write that fails leaves the rich log
    // untouched.
    if (shouldPlainLog(line))
        plainLogInChat(line, chat);
    if (shouldRichLog(line, chat))
        richLogInChat(line, chat);
}

// Looks at neither the line's type nor the chat, so console lines are written to plain logs too.
bool ZSLogController::shouldPlainLog(const QVariantMap &) const
{
    return m_plainLogsEnabled;
}

bool ZSLogController::shouldRichLog(const QVariantMap &line, const ZVAbstractChannel *chat) const
{
    if (!m_richLogsEnabled || !chat || chat->isConsole())
        return false;
    // A line without a type reads as an empty string and is refused, like every type other than
    // these two.
    const QString type = line.value(kType).toString();
    return type == QLatin1String("msgMessage") || type == QLatin1String("msgAction");
}

// Has side effects: it creates the day's file and, while logging is enabled, the folders above it.
// Month and day are not padded, so day 5 of month 3 ends in "-3-5.txt".
QString ZSLogController::pathForPlainLog(TQChannel *chat)
{
    if (!chat || !chat->connection())
        return QString();
    QString network = networkNameOf(chat);
    if (network.isEmpty())
        network = kUnknownNetwork;
    QStringList folders{safePathComponent(network)};
    // A console has one folder per network and needs no chat name below it.
    if (chat->isConsole()) {
        folders << QStringLiteral("Console");
    } else {
        folders << (chat->isQuery() ? QStringLiteral("Queries") : QStringLiteral("Channels"))
                << safePathComponent(chat->name());
    }
    const QString logs = ZVStyleExtensions::logsFolder();
    const QDate day = currentDate().date();
    const QString path = logs + QLatin1Char('/') + folders.join(QLatin1Char('/')) + QLatin1Char('/') +
                         QStringLiteral("%1-%2-%3.txt").arg(day.year()).arg(day.month()).arg(day.day());
    // A failure is only logged here. The path is returned all the same, and the caller finds out
    // when its own open fails.
    if (m_logsEnabled && !makeFolders(logs, folders))
        qCWarning(lcLogs).noquote() << "Cannot create the log folder for" << path;
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        // NewOnly refuses an existing file, so one that appears after the check above is not
        // truncated. The permissions limit a new file to its owner from the start.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            qCWarning(lcLogs).noquote() << "Cannot create" << path << ":" << file.errorString();
    }
    return path;
}

void ZSLogController::plainLogInChat(const QVariantMap &line, TQChannel *chat)
{
    const QVariant description = line.value(kPlainDescription);
    if (!description.isValid() || description.isNull())
        return;
    // The file is opened at the first line that needs it and then stays with the chat, which owns
    // it from setHandle() on.
    if (!chat->handle()) {
        const QString path = pathForPlainLog(chat);
        if (path.isEmpty())
            return;
        // Unbuffered: each line reaches the file at once.
        auto file = std::make_unique<QFile>(path);
        // Append keeps what the file already holds when a chat reopens it on the same day.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            qCWarning(lcLogs).noquote() << "Cannot open" << path << ":" << file->errorString();
            return;
        }
        chat->setHandle(std::move(file));
    }
    // The text is written in the chat's own encoding; a line that yields no bytes is skipped
    // without a warning.
    const std::optional<QByteArray> data =
        RBEncodingExtensions::bestGuessData(description.toString(), quint32(chat->encoding()));
    if (!data || data->isEmpty())
        return;
    // Behind the chat's lines that could not be written yet, in order.
    if (auto stale = m_plainPending.find(chat); stale != m_plainPending.end() && stale->chat != chat)
        m_plainPending.erase(stale); // a gone chat's, at the same address
    if (auto pending = m_plainPending.find(chat); pending != m_plainPending.end()) {
        // Written directly, this line would overtake the older ones, so it joins the block and the
        // whole block is tried again.
        pending->bytes += *data;
        if (pending->bytes.size() > PlainPendingCap) {
            qCWarning(lcLogs).noquote() << "Logging error: more than" << PlainPendingCap << "bytes wait for"
                                        << chat->handle()->fileName() << "; dropping the oldest";
            // The cut is made by bytes, not by lines: with a cap of 100 and 130 bytes waiting, the
            // first 30 go, and the oldest line left may start in its middle.
            pending->bytes.remove(0, pending->bytes.size() - PlainPendingCap);
        }
        writePendingPlainLines();
        return;
    }
    const qint64 written = chat->handle()->write(*data);
    if (written == data->size())
        return;
    // A full disk: the rest waits and is tried again with the commits.
    qCWarning(lcLogs).noquote() << "Logging error: cannot write to" << chat->handle()->fileName() << ":"
                                << chat->handle()->errorString() << "(lines wait and are tried again)";
    // A failed write returns -1, and qMax turns that into 0 so that the full line waits. If 4 of
    // 10 bytes were written, only the last 6 wait. The entry also holds a guarded pointer to the
    // chat, because the key is a bare address that a later chat can reuse.
    m_plainPending.insert(chat, PlainPending{chat, data->mid(qMax<qint64>(0, written))});
    startCommitTimer();
}

void ZSLogController::writePendingPlainLines()
{
    for (auto it = m_plainPending.begin(); it != m_plainPending.end();) {
        TQChannel *chat = it->chat.data();
        if (!chat) {
            it = m_plainPending.erase(it); // the chat is gone, and its file with it
            continue;
        }
        // The handle may have been reset since the lines began to wait. The path is worked out
        // anew, so after a day change they go into the current day's file.
        if (!chat->handle()) {
            const QString path = pathForPlainLog(chat);
            auto file = std::make_unique<QFile>(path);
            if (path.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                // Keeps the bytes and moves on, so one chat whose file will not open does not hold
                // up the others.
                ++it;
                continue;
            }
            chat->setHandle(std::move(file));
        }
        const qint64 written = chat->handle()->write(it->bytes);
        if (written == it->bytes.size()) {
            qCInfo(lcLogs).noquote() << "The waiting lines of" << chat->handle()->fileName() << "are written";
            it = m_plainPending.erase(it);
            continue;
        }
        // After a partial write the written part must go, or the next attempt would repeat it in
        // the file. On -1 everything stays.
        if (written > 0)
            it->bytes.remove(0, written);
        ++it;
    }
}

void ZSLogController::richLineFor(const QVariantMap &line, TQChannel *chat, RichLine &out) const
{
    // Copies what storing needs out of the chat and its connection, so that the line can still be
    // stored after the chat is gone. The chat itself is kept only to find its session.
    out.chat = chat;
    out.network = networkNameOf(chat);
    if (out.network.isNull())
        out.network = QStringLiteral("");
    out.chatName = chat->name().isNull() ? QStringLiteral("") : chat->name();
    // Consoles do not get this far, because shouldRichLog() refuses them; 1 therefore stands for a
    // chat that is no query.
    out.type = chat->isQuery() ? 2 : 1;
    ZVAbstractConnection *connection = chat->connection();
    // Without a connection the nickname is empty, and storeLine() then skips both the naming and
    // the rolling over of sessions.
    out.nickname = connection ? connection->nickname() : QString();
    collectStoredFields(line, out.record.fields);
    out.date = line.value(kDate).toDateTime();
    out.identifier = line.value(kIdentifier).toString();
    // Must be cleared: storeLine() encodes only when this is empty, so bytes left from the line
    // that used this object before would be stored a second time.
    out.encoded = QByteArray();
}

void ZSLogController::richLogInChat(const QVariantMap &line, TQChannel *chat)
{
    // The last stored line's RichLine is filled again: its record keeps its
    // storage. Taken out while in use, so a nested call never shares it.
    RichLine rich = std::move(m_spareLine);
    richLineFor(line, chat, rich);
    // Order is kept: while lines wait, new ones wait behind them. Lines that
    // arrive after the chats have ended their sessions at termination wait
    // for the final save, which closes what it opens for them.
    if (!m_waiting.empty() || terminating()) {
        wait(std::move(rich));
        noteLineForCommit();
        return;
    }
    if (!m_main)
        m_main = ZSController::shared();
    RBLogStore *store = m_main->logStore();
    // With no store to write to, the line waits, and the commit that follows tries to get one.
    if (!store) {
        wait(std::move(rich));
        noteLineForCommit();
        return;
    }
    // storeLine() works on a copy of the chat's session state.
    SessionSlot slot{chat->session(), chat->sessionLineCount(), chat->sessionName()};
    const bool stored = storeLine(store, rich, slot);
    // Written back on failure too, because storeLine() may have ended or replaced the session
    // before it was refused.
    chat->setSession(slot.session, slot.lines, slot.name);
    if (stored) {
        // Has to read the line before it is moved into m_spareLine for reuse.
        keepUntilCommit(rich);
        m_spareLine = std::move(rich);
    } else {
        // Reported once, then silent until a commit succeeds and saveLogs() clears the flag.
        if (!m_refusalReported)
            qCWarning(lcLogs).noquote() << "Logging error:" << m_lastError << "(lines wait for the next save)";
        m_refusalReported = true;
        // Lines from a lost transaction go to the front of the queue and this newer one to the
        // back, which keeps them in order.
        recoverLostLines(store);
        wait(std::move(rich));
    }
    noteLineForCommit();
}

void ZSLogController::keepUntilCommit(const RichLine &line)
{
    if (qsizetype(m_uncommitted.size()) >= WaitingLineCap)
        m_uncommitted.pop_front(); // still in the transaction; only its second chance goes
    // The record's fields are left out on purpose. The encoded bytes are copied, and storeLine()
    // uses them as they are when the line has to be stored again.
    RichLine &kept = m_uncommitted.emplace_back();
    kept.chat = line.chat;
    kept.network = line.network;
    kept.chatName = line.chatName;
    kept.type = line.type;
    kept.nickname = line.nickname;
    kept.date = line.date;
    kept.identifier = line.identifier;
    kept.encoded = line.encoded;
    // An estimate of the memory held: the encoded bytes, the structure itself and two bytes per
    // UTF-16 unit of the identifier. Passing UncommittedByteCap makes noteLineForCommit() save
    // early.
    m_uncommittedBytes += line.encoded.size() + qsizetype(sizeof(RichLine)) + line.identifier.size() * 2;
}

void ZSLogController::recoverLostLines(RBLogStore *store)
{
    // An unchanged count means no transaction was lost since the last look, so the kept lines are
    // still in the open one.
    if (!store || store->lostTransactionCount() == m_lostTransactions)
        return;
    m_lostTransactions = store->lostTransactionCount();
    // The sessions begun in the lost transaction are gone, and SQLite hands
    // their row numbers to the next ones: no chat may keep one.
    auto forget = [store](TQChannel *chat) {
        // A session committed earlier still exists and stays with its chat; only one whose row has
        // vanished is cleared.
        if (chat && !chat->session().isNull() && chat->session().store() == store && !chat->session().exists())
            chat->setSession(ZVLogSession(), 0, QString());
    };
    for (ZVAbstractChannel *chat : allChats())
        forget(agentChat(chat));
    // Reaches chats that have left the connection list but still exist.
    for (const RichLine &line : m_uncommitted)
        forget(line.chat.data());
    qCWarning(lcLogs).noquote() << "Logging error: the rich log store dropped" << m_uncommitted.size()
                                << "uncommitted lines after a failure; they wait for the next save";
    // Walking backwards while pushing to the front keeps the order: with A, B kept and C waiting,
    // the queue becomes B, C and then A, B, C.
    for (auto it = m_uncommitted.rbegin(); it != m_uncommitted.rend(); ++it) {
        m_waiting.push_front(std::move(*it));
    }
    m_uncommitted.clear();
    m_uncommittedBytes = 0;
    if (qsizetype(m_waiting.size()) > WaitingLineCap) {
        qCWarning(lcLogs).noquote() << "Logging error: more than" << WaitingLineCap
                                    << "lines wait for the rich log store; dropping the oldest"
                                    << qsizetype(m_waiting.size()) - WaitingLineCap;
        while (qsizetype(m_waiting.size()) > WaitingLineCap)
            m_waiting.pop_front();
    }
}

void ZSLogController::wait(RichLine line)
{
    // The newest line is taken in at the cost of the oldest. The warning appears once, until
    // flushWaitingLines() has emptied the queue.
    if (qsizetype(m_waiting.size()) >= WaitingLineCap) {
        m_waiting.pop_front();
        if (!m_dropReported)
            qCWarning(lcLogs).noquote() << "Logging error: more than" << WaitingLineCap
                                        << "lines wait for the rich log store; dropping the oldest";
        m_dropReported = true;
    }
    m_waiting.push_back(std::move(line));
}

void ZSLogController::startCommitTimer()
{
    // Later lines do not push the due time back, so a steady trickle of lines cannot put off the
    // commit.
    if (m_commitTimer)
        return;
    m_commitDue = m_clock->now() + CommitDelaySeconds;
    m_commitTimer = m_clock->repeat(CommitDelaySeconds, [this] { commitTick(); });
}

void ZSLogController::noteLineForCommit()
{
    // Comes first because it sets m_commitDue, which the check below compares with the clock.
    startCommitTimer();
    // Checked at every line too: a flood keeps the event loop from the timer.
    if (++m_linesSinceCommitPoint >= CommitEveryLines || m_clock->now() >= m_commitDue - 1e-6 ||
        m_uncommittedBytes > UncommittedByteCap)
        saveLogs();
}

void ZSLogController::commitTick()
{
    if (!m_plainPending.isEmpty())
        writePendingPlainLines();
    // After a failure the due time lies RetryDelaySeconds ahead while ticks go on at the shorter
    // interval, so plain lines are tried at every tick and the store only when due. The small
    // tolerance lets a tick count that lands a rounding error early.
    if (m_clock->now() >= m_commitDue - 1e-6)
        saveLogs();
}

bool ZSLogController::startSession(RBLogStore *store, const RichLine &line, SessionSlot &slot)
{
    // The oldest network and chat of that name (ignoring case) are reused.
    ZVLogNetwork network(store->objectWithEntityName(
        ZVLogNetwork::entity(), {RBFetchCondition::equalIgnoringCase(QStringLiteral("name"), line.network)}));
    if (network.isNull())
        network = store->insertNetwork(line.network);
    if (network.isNull())
        return false;
    // The type is not part of the search: an existing chat of that name in the network is reused
    // whatever type it was stored with.
    ZVLogChat chat(store->objectWithEntityName(
        ZVLogChat::entity(), {RBFetchCondition::equal(QStringLiteral("network"), network),
                              RBFetchCondition::equalIgnoringCase(QStringLiteral("name"), line.chatName)}));
    if (chat.isNull())
        chat = store->insertChat(line.chatName, line.type, network);
    if (chat.isNull())
        return false;
    const ZVLogSession session = store->insertSession(chat);
    if (session.isNull())
        return false;
    // Pruning selects sessions by this start date, so failing to write it counts as failing to
    // start the session.
    const QDateTime now = currentDate();
    if (now.isValid() && !session.setStartDate(now))
        return false;
    // Assigned last, so a failure above leaves the caller's slot as it was.
    slot = SessionSlot{session, 0, QString()};
    return true;
}

// A null session, or one whose row is gone, needs no end date and counts as ended. If the date
// cannot be written, the slot keeps its session.
bool ZSLogController::endSession(SessionSlot &slot)
{
    if (!slot.session.isNull() && slot.session.exists() && !slot.session.setEndDate(currentDate()))
        return false;
    slot = SessionSlot();
    return true;
}

bool ZSLogController::storeLine(RBLogStore *store, RichLine &line, SessionSlot &slot)
{
    // The bytes stay with the line, so a retry does not encode it again.
    if (line.encoded.isEmpty()) {
        QString error;
        line.encoded = RBPlist::writeBinary(QVariant::fromValue(line.record), &error);
        if (line.encoded.isEmpty()) {
            m_lastError = QStringLiteral("Cannot store the line's record: %1").arg(error);
            return false;
        }
    }
    // Takes over the store's error before another call can replace it, and gives false so that
    // callers can return it directly.
    auto refused = [&] {
        m_lastError = store->lastError();
        return false;
    };
    // At most two roll-overs (a full session, then a nickname change) and one
    // session lost with a failed commit.
    for (int round = 0; round < 4; ++round) {
        if (slot.session.isNull() && !startSession(store, line, slot))
            return refused();
        const QString &nickname = line.nickname;
        if (!nickname.isEmpty()) {
            // A new session has no name yet and takes the nickname of its first line that has one.
            if (slot.name.isEmpty()) {
                if (!slot.session.setName(nickname))
                    return refused();
                slot.name = nickname;
            }
            const qint64 lines = slot.lines;
            // The count is taken before this line is added, so with a cap of 100 a session takes a
            // 101st line, and the next one rolls over. endSession() empties the slot, and the next
            // round starts a new session.
            if (lines > SessionLineCap) {
                if (!endSession(slot))
                    return refused();
                continue;
            }
            // A nickname change early in a session only extends its name; later it starts a new
            // session. "ann" followed by "bob" becomes "ann, bob". That merged name equals neither
            // nickname, so once the count passes NicknameMergeCap, the next line ends the session.
            if (slot.name.compare(nickname, Qt::CaseInsensitive) != 0) {
                if (lines > NicknameMergeCap) {
                    if (!endSession(slot))
                        return refused();
                    continue;
                }
                QStringList names = slot.name.split(QStringLiteral(", "));
                if (!names.contains(nickname))
                    names.append(nickname);
                const QString merged = names.join(QStringLiteral(", "));
                if (!slot.session.setName(merged))
                    return refused();
                slot.name = merged;
            }
        }
        if (!store->insertEncodedLine(line.encoded, line.date, line.identifier, slot.session).isNull()) {
            ++slot.lines;
            return true;
        }
        // Called only to record the error; whether to give up is decided below.
        refused();
        // A session that is no longer stored (its transaction was lost)
        // takes no lines: start another.
        if (!store->isOpen() || slot.session.exists())
            return false;
        slot = SessionSlot();
    }
    return false;
}

bool ZSLogController::flushWaitingLines(RBLogStore *store)
{
    // Sessions for lines whose chat is gone, or that came after the chats
    // ended theirs at termination: kept here and ended once the lines are in.
    QHash<QString, SessionSlot> detached;
    // Read once, so the whole flush treats its lines alike even if termination begins meanwhile.
    const bool ending = terminating();
    bool ok = true;
    while (!m_waiting.empty()) {
        RichLine &line = m_waiting.front();
        TQChannel *chat = ending ? nullptr : line.chat.data();
        if (chat) {
            SessionSlot slot{chat->session(), chat->sessionLineCount(), chat->sessionName()};
            ok = storeLine(store, line, slot);
            // Stored back before the result is checked, since a refused line may still have
            // changed the session.
            chat->setSession(slot.session, slot.lines, slot.name);
        } else {
            // The zero characters keep the parts apart, so "ab" with "c" differs from "a" with
            // "bc". The type separates a query from a channel of the same name.
            const QString key = line.network + QChar(0) + line.chatName + QChar(0) + QString::number(line.type);
            // The first use of a key creates an empty slot, for which storeLine() starts a
            // session; later lines with the key share it.
            ok = storeLine(store, line, detached[key]);
        }
        // The refused line stays at the front, so the next attempt begins with it.
        if (!ok)
            break;
        // Kept until the commit: a transaction SQLite drops gives it back.
        m_uncommitted.push_back(std::move(m_waiting.front()));
        m_waiting.pop_front();
    }
    // Lines moved to m_uncommitted by this loop may belong to a transaction just lost; this puts
    // them back ahead of the refused one.
    if (!ok)
        recoverLostLines(store);
    for (SessionSlot &slot : detached)
        endSession(slot);
    if (m_waiting.empty())
        m_dropReported = false;
    return ok;
}

bool ZSLogController::saveLogs()
{
    // Reset on every attempt, so after a failure another CommitEveryLines lines must arrive before
    // the count alone triggers a save.
    m_linesSinceCommitPoint = 0;
    auto committed = [this] {
        // The timer has to survive a successful commit while plain lines wait, because
        // commitTick() is what retries them.
        if (m_plainPending.isEmpty())
            m_commitTimer.reset();
        m_uncommitted.clear();
        m_uncommittedBytes = 0;
        m_refusalReported = false;
        m_damagedCommits = 0;
        if (m_commitFailureReported)
            qCInfo(lcLogs).noquote() << "The rich log store takes lines again";
        m_commitFailureReported = false;
        return true;
    };
    // Nothing is lost: the lines wait, and the commit is tried again later.
    auto failed = [this](const QString &error) {
        if (!m_commitFailureReported)
            qCWarning(lcLogs).noquote() << "Logging error:" << error << "(retrying every" << RetryDelaySeconds
                                        << "s)";
        m_commitFailureReported = true;
        // Moves the next timed attempt back; the tick itself keeps its interval.
        m_commitDue = m_clock->now() + RetryDelaySeconds;
        if (!m_commitTimer)
            m_commitTimer = m_clock->repeat(CommitDelaySeconds, [this] { commitTick(); });
        return false;
    };
    // With logging or rich logging off the store is left alone, and lines already waiting stay in
    // the queue.
    if (!m_logsEnabled || !m_richLogsEnabled) {
        if (m_plainPending.isEmpty())
            m_commitTimer.reset();
        return true;
    }
    ZSController *main = ZSController::shared();
    // Avoids opening a store only to find nothing to commit.
    if (!main->isLogStoreOpen() && m_waiting.empty())
        return committed(); // nothing was stored, nothing waits
    RBLogStore *store = main->logStore(true);
    if (!store) {
        if (m_waiting.empty())
            return committed();
        return failed(QStringLiteral("the rich log store is not open; %1 lines wait").arg(m_waiting.size()));
    }
    // Comes before the save so that waiting lines go into the same commit.
    const bool flushed = flushWaitingLines(store);
    QString error = flushed ? QString() : m_lastError;
    bool saved = true;
    if (store->hasChanges())
        saved = store->save(&error);
    // Both must succeed: a save that works while lines are still waiting has to be followed by
    // another attempt.
    if (flushed && saved)
        return committed();
    recoverLostLines(store);
    // A damaged store fails the same way at every commit: it goes aside and
    // the lines go into a new one at once.
    m_damagedCommits = store->isDamaged() ? m_damagedCommits + 1 : 0;
    // Only failures in a row count, as one without damage sets the number to 0.
    // setAsideDamagedStore() resets it as well, so the repeated saveLogs() must reach the limit
    // afresh before another store is moved.
    if (m_damagedCommits >= DamagedCommitLimit && setAsideDamagedStore(store))
        return saveLogs();
    return failed(error);
}

bool ZSLogController::setAsideDamagedStore(RBLogStore *store)
{
    m_damagedCommits = 0;
    // Its open transaction goes with it: those lines wait again, first.
    for (auto it = m_uncommitted.rbegin(); it != m_uncommitted.rend(); ++it)
        m_waiting.push_front(std::move(*it));
    m_uncommitted.clear();
    m_uncommittedBytes = 0;
    // Read before setAside(), whose own failure could replace the message.
    const QString damaged = store->lastError();
    QString error;
    const QString aside = store->setAside(&error);
    if (aside.isEmpty()) {
        qCWarning(lcLogs).noquote() << "Logging error: the rich log store is damaged (" << damaged
                                    << ") and cannot be moved aside:" << error;
        // The lines have already been queued again, so they wait for the normal retry.
        return false;
    }
    // Sessions are rows of the old file.
    for (ZVAbstractChannel *chat : allChats())
        if (TQChannel *agent = agentChat(chat))
            agent->setSession(ZVLogSession(), 0, QString());
    // Takes over the current count, so that recoverLostLines() does not mistake the move for a
    // further lost transaction.
    m_lostTransactions = store->lostTransactionCount();
    qCWarning(lcLogs).noquote() << QStringLiteral("Logging error: the rich log store was damaged (%1); moved it to %2 "
                                                  "and started a new one for the %3 waiting lines")
                                       .arg(damaged, aside)
                                       .arg(m_waiting.size());
    return true;
}

void ZSLogController::pruneLogsIfNeeded()
{
    if (!m_pruneRichLogs)
        return;
    ZSController *main = ZSController::shared();
    // Pruning alone must not be the reason that a store is created.
    if (!main->isLogStoreOpen() && !QFileInfo::exists(RBLogStore::defaultPath()))
        return; // no store yet: nothing to prune
    RBLogStore *store = main->logStore();
    if (!store)
        return;
    QElapsedTimer spent;
    spent.start();
    qint64 longestPass = 0;
    // The cast comes before the minus sign because negating an unsigned number would wrap. For 30
    // days the result lies 2,592,000 seconds back.
    const QDateTime cutoff = currentDate().addSecs(-qint64(m_pruneRichLogsDays) * 3600 * 24);
    if (!cutoff.isValid())
        return;
    // A chat's current session is never pruned: it still takes lines.
    QSet<qint64> live;
    for (ZVAbstractChannel *abstractChat : allChats())
        if (TQChannel *chat = agentChat(abstractChat); chat && chat->session().store() == store)
            live.insert(chat->session().objectID());
    // Covers chats that have left the connection list but still have lines to store.
    for (const RichLine &line : m_waiting)
        if (line.chat && line.chat->session().store() == store)
            live.insert(line.chat->session().objectID());

    // A query that failed gives no list and is treated as having found nothing.
    auto toDelete = [](const std::optional<QList<RBFetchedObject>> &found, const QSet<qint64> &keep, int limit) {
        QList<ZVLogObject> out;
        for (const RBFetchedObject &object : found.value_or(QList<RBFetchedObject>())) {
            if (out.size() >= limit)
                break;
            if (!keep.contains(object.objectID()))
                out.append(ZVLogObject(object));
        }
        return out;
    };
    for (;;) {
        const qint64 passStart = spent.elapsed();
        // The limit grows by the number of live sessions, so that they cannot crowd out the rest:
        // with 10 per pass and 3 live, 13 are fetched and at least 10 of them may go.
        const QList<ZVLogObject> sessions =
            toDelete(store->objectsWithEntityName(ZVLogSession::entity(),
                                                  {RBFetchCondition::before(QStringLiteral("startDate"), cutoff)},
                                                  true, true, quint32(PruneSessionsPerPass + live.size())),
                     live, PruneSessionsPerPass);
        if (!sessions.isEmpty())
            qCInfo(lcLogs).noquote() << QStringLiteral("Pruning %1 sessions...").arg(sessions.size());
        // The order matters: deleting sessions can leave a chat without any, and deleting chats
        // can leave a network empty, so one pass can clear all three levels.
        bool ok = store->propagateDelete(sessions);
        const QList<ZVLogObject> chats =
            toDelete(store->objectsWithEntityName(ZVLogChat::entity(),
                                                  {RBFetchCondition::childless(QStringLiteral("sessions"))}, true,
                                                  true, PruneChatsPerPass),
                     {}, PruneChatsPerPass);
        if (!chats.isEmpty())
            qCInfo(lcLogs).noquote() << QStringLiteral("Pruning %1 chats...").arg(chats.size());
        ok = ok && store->propagateDelete(chats);
        const QList<ZVLogObject> networks =
            toDelete(store->objectsWithEntityName(ZVLogNetwork::entity(),
                                                  {RBFetchCondition::childless(QStringLiteral("chats"))}, true,
                                                  true, PruneNetworksPerPass),
                     {}, PruneNetworksPerPass);
        if (!networks.isEmpty())
            qCInfo(lcLogs).noquote() << QStringLiteral("Pruning %1 networks...").arg(networks.size());
        ok = ok && store->propagateDelete(networks);
        // Once one delete fails, the later ones in the pass are skipped by the && above, and the
        // loop ends.
        if (!ok) {
            qCWarning(lcLogs).noquote() << "Pruning stopped:" << store->lastError();
            break;
        }
        if (sessions.isEmpty() && chats.isEmpty() && networks.isEmpty())
            break;
        // Another pass only when one as long as the longest so far still fits.
        longestPass = qMax(longestPass, spent.elapsed() - passStart);
        // With a budget of 50 ms, 30 spent and a longest pass of 25, another could reach 55, so
        // pruning stops. The first pass runs whatever the budget, and what remains is left for the
        // next call.
        if (spent.elapsed() + longestPass > m_pruneBudgetMs)
            break;
    }
    qCInfo(lcLogs).noquote() << QStringLiteral("Pruning time: %1").arg(double(spent.nsecsElapsed()) / 1e9, 0, 'f', 6);
}

// Prunes first so that the save can commit changes pruning left in the store. The result is that
// of the save alone; a pruning failure is only logged.
bool ZSLogController::pruneAndSaveLogs()
{
    pruneLogsIfNeeded();
    return saveLogs();
}

// Does not touch m_plainPending: bytes that still wait are written once writePendingPlainLines()
// has opened a file again.
void ZSLogController::resetHandles()
{
    for (ZVAbstractChannel *chat : allChats())
        if (TQChannel *agent = agentChat(chat))
            agent->resetHandle();
}

void ZSLogController::syncHandles()
{
    for (ZVAbstractChannel *chat : allChats())
        if (TQChannel *agent = agentChat(chat))
            agent->syncHandle();
}
