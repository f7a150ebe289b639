/*
 * Creates line objects from a kind name and a list of values, and takes each one, unless it is
 * ignored, through a fixed course: choose chats, let plug-ins change it, update the model, send a
 * command and ask for display. The registry maps a kind to its maker and parameter names, and the
 * line families fill it at the first lookup. Display and deletion are put off: a shared pending
 * list collects them for one queued call of runPendingDisplays. Nothing here is locked, and that
 * call runs on the main thread, so lines are to be processed there.
 */
#include "agent/engine/lines/TQAgentLine.h"

#include "agent/engine/chats/ZSDisplayScheduler.h"
#include "agent/engine/lines/TQIncomingLines.h"
#include "agent/engine/lines/TQOutgoingLine.h"
#include "agent/engine/lines/TQOutgoingMessageLines.h"
#include "agent/engine/lines/TQOutgoingToolLines.h"
#include "agent/engine/protocol/IRCException.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/ZVMaskUtilities.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>

#include <exception>
#include <optional>

Q_LOGGING_CATEGORY(lcAgentLine, "zerovan.engine.line")

namespace {

QHash<QString, TQAgentLine::KindEntry> &registry()
{
    static QHash<QString, TQAgentLine::KindEntry> kinds;
    return kinds;
}

// Every family of line classes registers its kinds here, once.
void registerLineFamilies()
{
    TQAgentLine::registerKind<TQOutgoingLine>(QStringLiteral("OutgoingLine"));
    registerIncomingLineKinds();
    registerOutgoingMessageLineKinds();
    registerOutgoingToolLineKinds();
}

void ensureFamilies()
{
    static bool done = false;
    if (done)
        return;
    // Set before registering, so that a lookup made during registration does not start it again.
    done = true;
    registerLineFamilies();
}

// The lines waiting for the next pass of the main loop.
struct PendingLine
{
    QPointer<TQAgentLine> line;
    bool display = false;
    bool owned = false;
};

struct PendingPass
{
    QList<PendingLine> lines;
    bool posted = false;
    QObject *context = nullptr;
};

PendingPass &pending()
{
    static PendingPass pass;
    return pass;
}

// The returned reference holds only until the next append, so callers set their flag at once. If a
// line processes another one inside its own process(), it is no longer last and gets a second
// entry: the first says owned, the second display.
PendingLine &pendingEntry(TQAgentLine *line)
{
    PendingPass &pass = pending();
    // The line just processed is the last entry, when it has one.
    if (!pass.lines.isEmpty() && pass.lines.last().line == line)
        return pass.lines.last();
    pass.lines.append(PendingLine{line, false, false});
    // One queued call serves every line added before it runs; posted stays true until
    // runPendingDisplays starts.
    if (!pass.posted) {
        pass.posted = true;
        if (!pass.context)
            pass.context = new QObject(); // lives for the process, on the main thread
        QMetaObject::invokeMethod(pass.context, &TQAgentLine::runPendingDisplays, Qt::QueuedConnection);
    }
    return pass.lines.last();
}

QString describeData(const QVariantList &data)
{
    QString text;
    QDebug out(&text);
    out.nospace() << "(";
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i)
            out << ", ";
        out << data[i].toString(); // quoted, control characters escaped
    }
    out << ")";
    return text;
}

QVariantList chatValues(const QList<ZVAbstractChannel *> &chats)
{
    QVariantList values;
    values.reserve(chats.size());
    // Stored as QObject * so that heldAddress recognises the type by its flag when the value comes
    // back.
    for (ZVAbstractChannel *chat : chats)
        values.append(QVariant::fromValue<QObject *>(chat));
    return values;
}

// The address a value holds when it holds a pointer to a QObject, read
// without touching the object (a plug-in may have left any pointer).
const void *heldAddress(const QVariant &value)
{
    if (!(value.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    // constData points to the stored pointer, so one dereference gives the address and the object
    // itself is never read.
    return *static_cast<const void *const *>(value.constData());
}

// The result comes from the agent's own list; the given address is only compared, never followed.
ZVAbstractConnection *knownConnection(ZVAgentProtocol *agent, const void *address)
{
    if (address)
        for (ZVAbstractConnection *connection : agent->connections())
            if (connection == address)
                return connection;
    return nullptr;
}

ZVAbstractChannel *knownChat(ZVAgentProtocol *agent, const void *address)
{
    if (address)
        for (ZVAbstractConnection *connection : agent->connections()) {
            if (!connection)
                continue;
            if (connection->console() == address)
                return connection->console();
            for (ZVAbstractChannel *chat : connection->channels())
                if (chat == address)
                    return chat;
        }
    return nullptr;
}

// The chats a plug-in left in ZVChannels: the line's own when unchanged,
// else only chats of the connection list; nullopt when any entry is not one.
std::optional<QList<ZVAbstractChannel *>> chatsFrom(ZVAgentProtocol *agent, const QVariant &value,
                                                    const QList<ZVAbstractChannel *> &own)
{
    // The type must be exactly QVariantList; other list types are refused, not converted.
    if (value.metaType() != QMetaType::fromType<QVariantList>())
        return std::nullopt;
    const QVariantList entries = value.toList();
    bool same = entries.size() == own.size();
    for (qsizetype i = 0; same && i < entries.size(); ++i)
        same = heldAddress(entries[i]) == own[i];
    // An unchanged list is returned before the lookup, so the line's own chats are kept even if
    // the connections no longer list them.
    if (same)
        return own;
    QList<ZVAbstractChannel *> chats;
    for (const QVariant &entry : entries) {
        // One unknown entry rejects the whole list. An emptied list has none and is accepted,
        // leaving the line without chats.
        ZVAbstractChannel *chat = knownChat(agent, heldAddress(entry));
        if (!chat)
            return std::nullopt;
        chats.append(chat);
    }
    return chats;
}

} // namespace

TQAgentLine::TQAgentLine() = default;
TQAgentLine::~TQAgentLine() = default;

void TQAgentLine::registerKind(const QString &kind, Maker make, const QStringList &parameters)
{
    if (kind.isEmpty() || !make)
        return;
    // A second registration under the same name replaces the first. Insertion can also move
    // entries, so pointers from kindEntry must not be kept across it.
    registry().insert(kind, KindEntry{make, parameters});
}

const TQAgentLine::KindEntry *TQAgentLine::kindEntry(const QString &kind)
{
    ensureFamilies();
    const auto found = registry().constFind(kind);
    return found == registry().constEnd() ? nullptr : &*found;
}

TQAgentLine *TQAgentLine::processLineOfKind(const QString &kind, const QVariantList &data,
                                            ZVAbstractConnection *connection)
{
    if (kind.isEmpty())
        return nullptr;
    const KindEntry *entry = kindEntry(kind);
    // Values are matched to parameter names by position, so the counts must agree: two names and
    // one value is logged and gives null. An unknown kind without data gives null silently.
    const qsizetype expected = entry ? entry->parameters.size() : 0;
    if (!entry || data.size() != expected) {
        if (!entry && data.isEmpty())
            return nullptr;
        qCWarning(lcAgentLine).noquote()
            << QStringLiteral("*** Bug in %1 %2. Please report this problem to the Zerovan developers.")
                   .arg(kind, describeData(data));
        return nullptr;
    }
    TQAgentLine *line = entry->make();
    for (qsizetype i = 0; i < expected; ++i)
        line->setEntry(entry->parameters[i], data[i]);
    line->setConnection(connection);
    line->setKind(kind);
    // Comes before process(), so the line is deleted in the next pass even when process() throws.
    // The caller gets a borrowed pointer that must not be used after that pass.
    keepUntilNextPass(line);
    line->process();
    return line;
}

TQAgentLine *TQAgentLine::lineWithString(const QString &text)
{
    // Returns null unless the kind is registered with exactly two parameters, since two values are
    // passed.
    return processLineOfKind(QStringLiteral("IncomingRaw"), {text, text}, nullptr);
}

void TQAgentLine::process()
{
    identify();
    // An ignored line stops here, before plug-ins, model, command and display. If
    // processLineOfKind made it, the pending list still deletes it.
    if (isIgnored())
        return;
    // Set before the plug-ins run, because notifyDictionary reads channels() and chatsFrom
    // compares against them.
    setChannels(getChannels());
    notifyPlugins();
    try {
        // updateModel goes first, so that when it throws nothing is sent. For an outgoing line the
        // error is then echoed in a chat; for an incoming one it goes on to the caller.
        updateModel();
        respond();
    } catch (const IRCException &error) {
        if (!isOutgoing())
            throw;
        refuse(error);
    }
    if (isVisible() && !m_refused)
        scheduleDisplay(this);
}

void TQAgentLine::notifyPlugins()
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    const QString selector = pluginSelector();
    if (!agent || selector.isEmpty() || !agent->pluginsEnabled())
        return;
    if (!agent->pluginsLoaded()) {
        // What reading the event back gives when nobody changed it; no
        // dictionary per line while no plug-in is there.
        setEntry(MsgDescription, getDescription());
        const QString nick = ZVMaskUtilities::maskToNick(getNick());
        if (!nick.isEmpty())
            setEntry(MsgNickname, nick);
        return;
    }
    QVariantMap info = notifyDictionary();
    try {
        agent->notifyPluginsWithSelector(selector, info);
    } catch (const std::exception &error) {
        qCWarning(lcAgentLine).noquote()
            << QStringLiteral("An error occured while notifying plugins: %1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        qCWarning(lcAgentLine).noquote() << QStringLiteral("An error occured while notifying plugins: unknown error");
    }
    // Read back even after an exception, with whatever info holds by then. A key that was removed
    // leaves the entry as it was.
    if (info.contains(QStringLiteral("ZVDescription")))
        setEntry(MsgDescription, info.value(QStringLiteral("ZVDescription")).toString());
    if (info.contains(QStringLiteral("ZVNick")))
        setEntry(MsgNickname, info.value(QStringLiteral("ZVNick")).toString());
    // Chats and connections come back only when they are the agent's own.
    const auto chats = info.constFind(QStringLiteral("ZVChannels"));
    if (chats != info.constEnd()) {
        if (const auto taken = chatsFrom(agent, *chats, channels()))
            setChannels(*taken);
        else
            qCWarning(lcAgentLine) << "A plug-in left chats the agent does not know in ZVChannels: ignored";
    }
    const auto held = info.constFind(QStringLiteral("ZVConnection"));
    if (held != info.constEnd()) {
        const void *address = heldAddress(*held);
        if (address != connection()) {
            if (ZVAbstractConnection *taken = knownConnection(agent, address))
                setConnection(taken);
            else
                qCWarning(lcAgentLine) << "A plug-in left a connection the agent does not know in ZVConnection: ignored";
        }
    }
}

QVariantMap TQAgentLine::notifyDictionary()
{
    QVariantMap info;
    const QString raw = getRaw();
    if (!raw.isEmpty())
        info.insert(QStringLiteral("ZVRaw"), raw);
    const QList<ZVAbstractChannel *> chats = channels();
    if (!chats.isEmpty())
        info.insert(QStringLiteral("ZVChannels"), chatValues(chats));
    const QString nick = ZVMaskUtilities::maskToNick(getNick());
    if (!nick.isEmpty())
        info.insert(QStringLiteral("ZVNick"), nick);
    // The description goes in even when empty; the other keys are present only when they have a
    // value.
    info.insert(QStringLiteral("ZVDescription"), getDescription());
    if (ZVAbstractConnection *conn = connection())
        info.insert(QStringLiteral("ZVConnection"), QVariant::fromValue<QObject *>(conn));
    return info;
}

void TQAgentLine::send(const QString &text)
{
    if (text.isEmpty())
        return;
    if (ZVAbstractConnection *conn = connection())
        conn->writeString(text);
}

void TQAgentLine::display()
{
    QList<ZSDisplayTarget *> targets;
    const QList<ZVAbstractChannel *> chats = channels();
    targets.reserve(chats.size());
    // dynamic_cast gives null for a null chat as well as for one that is no display target, so
    // both are skipped.
    for (ZVAbstractChannel *chat : chats)
        if (auto *target = dynamic_cast<ZSDisplayTarget *>(chat))
            targets.append(target);
    if (targets.isEmpty())
        return;
    ZSDisplayScheduler::sharedScheduler()->scheduleLineDisplay(targets, displayDictionary());
}

void TQAgentLine::respond()
{
    const QString line = command();
    if (line.isEmpty())
        return;
    // A typed ISON: its reply is the user's, not the presence poll's.
    if (isOutgoing() &&
        (line.compare(QLatin1String("ISON"), Qt::CaseInsensitive) == 0 ||
         line.startsWith(QLatin1String("ISON "), Qt::CaseInsensitive)))
        if (ZVAgentProtocol *a = ZVCoreBridge::agent())
            a->typedPresenceQuery(connection());
    // Sent last, so that the agent knows of a typed query before its reply can arrive.
    send(line);
}

void TQAgentLine::refuse(const IRCException &error)
{
    // Keeps process() from scheduling the display of this line; the reason is echoed instead.
    m_refused = true;
    qCWarning(lcAgentLine).noquote() << "Typed command refused:" << error.reason();
    // Shown where it was typed: the selected chat when it is this
    // connection's, else the connection's console.
    ZVAbstractConnection *conn = connection();
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    ZVAbstractChannel *chat = agent ? agent->selectedChannel() : nullptr;
    if (!chat || chat->connection() != conn)
        chat = conn ? conn->console() : nullptr;
    if (chat)
        chat->echo(error.reason());
}

void TQAgentLine::updateModel()
{
    setEntry(MsgType, model());
}

// ---- the next pass ----------------------------------------------------------------

void TQAgentLine::scheduleDisplay(TQAgentLine *line)
{
    pendingEntry(line).display = true;
}

void TQAgentLine::keepUntilNextPass(TQAgentLine *line)
{
    pendingEntry(line).owned = true;
}

void TQAgentLine::runPendingDisplays()
{
    PendingPass &pass = pending();
    // Reset before displaying, so that a line processed from display() posts a call of its own.
    pass.posted = false;
    // Lines processed while these display wait for the following pass.
    const QList<PendingLine> lines = std::exchange(pass.lines, {});
    // All displays come before any deletion, because a line can have its owned entry ahead of its
    // display entry; one joint loop would delete it before it was shown.
    for (const PendingLine &entry : lines)
        if (entry.display && entry.line)
            entry.line->display();
    for (const PendingLine &entry : lines)
        if (entry.owned && entry.line)
            delete entry.line.data();
}

qsizetype TQAgentLine::pendingDisplayCount()
{
    qsizetype count = 0;
    // Entries whose line has since been deleted still count, as only the flag is looked at.
    for (const PendingLine &entry : pending().lines)
        count += entry.display ? 1 : 0;
    return count;
}
