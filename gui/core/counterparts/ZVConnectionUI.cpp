/*
 * Builds the front end's connection objects from dictionaries and turns their value changes into
 * rows, badges, window updates and calls to the twin on the other side.
 * createCounterpartFromDictionary() fills a connection with m_filling set, which holds back
 * selected reactions, then draws its first row and enters it in the registry by description().
 * From then on the observers installed by the constructor drive the row: most changes are gathered
 * by scheduleRepresentationUpdate() and end in setRepresentation(). Actions such as connect() or a
 * typed command change nothing here but go through forwardToTwin(). nilify() ends a connection: it
 * marks it deleted first, which stops row updates, then invalidates its chats.
 */
#include "gui/core/counterparts/ZVConnectionUI.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVLineGuard.h"
#include "gui/core/base/ZVReordering.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/core/counterparts/ZVAdvancedSettingsUI.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVChatPageSink.h"
#include "gui/core/counterparts/ZVConsoleUI.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/counterparts/ZVCounterpartImages.h"
#include "gui/core/counterparts/ZVProxyUI.h"
#include "gui/core/counterparts/ZVServerUI.h"
#include "gui/core/counterparts/ZVTransferUI.h"
#include "gui/core/people/ZVSelfIdentityUI.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>


Q_LOGGING_CATEGORY(lcConnectionUI, "zerovan.gui.connection")

namespace {

// Connections by description(). The registry owns none of them: a QPointer turns null when its
// connection is destroyed, so a leftover entry gives null instead of a dangling pointer.
QHash<QString, QPointer<ZVConnectionUI>> &registry()
{
    static QHash<QString, QPointer<ZVConnectionUI>> connections;
    return connections;
}

// Keys whose changes stay in the front end: shouldPropagateValueChangesForKey() refuses them
// before the base class is asked. A new property that exists only for display belongs here.
const QSet<QString> &frontEndKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("representation"), QStringLiteral("name"),         QStringLiteral("image"),
        QStringLiteral("nextIndex"),      QStringLiteral("unreadPrivmsg"), QStringLiteral("isDeleted"),
        QStringLiteral("offlineImage"),   QStringLiteral("hovered"),       QStringLiteral("hasI"),
        QStringLiteral("hasW"),           QStringLiteral("hasS"),          QStringLiteral("hasX"),
        QStringLiteral("observableEncoding"), QStringLiteral("observableJoinDelay"), QStringLiteral("actualChannels"),
    };
    return keys;
}

} // namespace

ZVConnectionUI::ZVConnectionUI()
{
    // The row points back at its connection. Copies of m_representation carry this pointer along,
    // and setRepresentation() sets it again.
    m_representation.setRepresentedObject(this);
    setModes(QLatin1String(""));
    installObservations();
}

ZVConnectionUI::~ZVConnectionUI()
{
    // Erases the entry only if it is this connection's or already null. A newer connection with
    // the same description may have replaced it in the registry, and that entry must survive the
    // destruction of the older one.
    auto it = registry().find(description());
    if (it != registry().end() && (it.value() == this || it.value().isNull()))
        registry().erase(it);
}

void ZVConnectionUI::installObservations()
{
    observeSelf(QStringLiteral("channels"), SDKVO::New, [this](RBObservable *, const RBChange &change) {
        // Chats restored from the dictionary may carry focusAfterAdd too; while filling they must
        // not take the selection.
        if (m_filling)
            return;
        for (const QVariant &value : change.newValue.toList()) {
            auto *chat = qobject_cast<ZVAbstractChannel *>(value.value<QObject *>());
            if (chat && chat->focusAfterAdd()) {
                ZCWindowServices::shared()->selectChat(chat);
                // Cleared once used, so that a later change of the list carrying the same chat
                // does not select it again.
                chat->setFocusAfterAdd(false);
            }
        }
    });
    // The transfers window lists the transfers of every connection.
    observeSelf(QStringLiteral("transfers"), SDKVO::New | SDKVO::Old, [](RBObservable *, const RBChange &change) {
        // Old and new lists are compared, so only real differences reach the window: from [A, B]
        // to [B, C], A is removed, C is added and B is left alone. There is no m_filling test
        // here, so transfers set during a fill are listed as well.
        const QVariantList added = change.newValue.toList();
        const QVariantList removed = change.oldValue.toList();
        ZVTransferController *list = ZVTransferController::sharedInstance();
        for (const QVariant &value : removed)
            if (!added.contains(value))
                list->removeTransfer(qobject_cast<ZVAbstractTransfer *>(value.value<QObject *>()));
        for (const QVariant &value : added)
            if (!removed.contains(value))
                list->addTransfer(qobject_cast<ZVAbstractTransfer *>(value.value<QObject *>()));
    });
    for (const char *key : {"index", "channels"})
        observeSelf(QLatin1String(key), SDKVO::New, [](RBObservable *, const RBChange &) {
            // The controller can be null, in which case there is no list to rearrange.
            if (ZCConnectionController *controller = ZVUIGlobals::connectionController())
                controller->rearrangeObjects();
        });
    for (const char *key : {"offlineImage", "hovered"})
        observeSelf(QLatin1String(key), SDKVO::New, [this](RBObservable *, const RBChange &) {
            // Works on a copy and hands it to setRepresentation(), which stores it and emits the
            // signal. This happens at once, unlike the changes below that go through the
            // scheduler.
            RBRepresentation row = m_representation;
            row.setSecondaryIcon(m_offlineImage);
            setRepresentation(row);
        });
    // The status has two observers: this one changes the offline sign and may show the hint box
    // immediately, the next one schedules a rebuild of the row.
    observeSelf(QStringLiteral("status"), SDKVO::New, [this](RBObservable *, const RBChange &) { statusReaction(); });
    for (const char *key : {"name", "image", "server", "status"})
        observeSelf(QLatin1String(key), SDKVO::New,
                    [this](RBObservable *, const RBChange &) { scheduleRepresentationUpdate(); });
    for (const char *key : {"unreadLines", "unreadPrivmsg", "unreadHighlights"})
        observeSelf(QLatin1String(key), SDKVO::New, [this](RBObservable *, const RBChange &) {
            // The dock badge follows at once, also during a fill, while the row waits for the
            // scheduled update.
            if (ZCConnectionController *controller = ZVUIGlobals::connectionController())
                controller->badgeDockIcon();
            scheduleRepresentationUpdate();
        });
    for (const char *key : {"autoexecDictionaries", "highlightDictionaries"}) {
        // Captured by value below, since the observer runs long after this loop has ended.
        const QString name = QLatin1String(key);
        observeSelf(name, SDKVO::New, [this, name](RBObservable *, const RBChange &) {
            // Values being filled in from the dictionary are not announced back to the twin.
            // Without a remote side there is nobody to tell.
            if (m_filling || !ZVIPCProxy::remote())
                return;
            if (ZVIPCProxy *twin = counterpart())
                twin->clientDidChangeValueForKey(name);
        });
    }
}

// --- creation and registry -------------------------------------------------------------------------

ZVConnectionUI *ZVConnectionUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVConnectionUI *connection = ZVCounterpart::forDictionary<ZVConnectionUI>(dictionary);
    if (!connection)
        return nullptr;
    // A missing key gives an invalid QVariant, whose toMap() and toList() are empty, so the
    // setters below get an empty container rather than failing.
    const auto value = [&dictionary](const char *key) { return dictionary.value(QLatin1String(key)); };
    // Must be cleared again before returning: while it is set, row updates are not scheduled,
    // added chats are not selected, and autoexec and highlight changes are not announced.
    connection->m_filling = true;
    ZVCounterpart::setKeys(connection, dictionary,
                           {"nickname", "status", "attributes", "encoding", "index", "expanded", "focusAfterAdd",
                            "joinDelay"});
    connection->setCurrentIdentityDictionary(value("currentIdentityDictionary").toMap());
    connection->setNextIdentityDictionary(value("nextIdentityDictionary").toMap());
    connection->setServerDictionary(value("serverDictionary").toMap());
    // The console is kept apart from the channel list. Consoles among the channel dictionaries are
    // dropped by replacementObjectsForChannelDictionaries().
    connection->setConsole(ZVChannelUI::createCounterpartFromDictionary(value("consoleDictionary").toMap(), connection));
    connection->setAdvancedSettingsDictionary(value("advancedSettings").toMap());
    connection->setProxyDictionary(value("proxy").toMap());
    connection->setChannelDictionaries(value("channelDictionaries").toList());
    connection->setTransferDictionaries(value("transferDictionaries").toList());
    connection->setAutoexecDictionaries(value("autoexecDictionaries").toList());
    connection->setHighlightDictionaries(value("highlightDictionaries").toList());
    connection->m_filling = false;
    // Sets the sign from the final status. The direct call after it is needed because
    // scheduleRepresentationUpdate() did nothing during the fill.
    connection->resetOfflineImage();
    connection->updateRepresentation();
    // Entered last, so a lookup by ID cannot find a half-filled connection through this entry. An
    // older entry with the same description is replaced.
    registry().insert(connection->description(), connection);
    return connection;
}

ZVConnectionUI *ZVConnectionUI::proxyWithConnectionID(const QString &identifier)
{
    // An unknown ID and a destroyed connection both give null, so callers must test the result.
    return registry().value(identifier);
}

void ZVConnectionUI::removeConnectionWithID(const QString &identifier) { registry().remove(identifier); }

bool ZVConnectionUI::statusOrderLessThan(const ZVAbstractConnection *a, const ZVAbstractConnection *b)
{
    // Sorts the higher status value first. The comparison is strict, so two equal statuses are not
    // less than each other either way, as sorting functions require.
    return a->status() > b->status();
}

QImage ZVConnectionUI::offlineSign() { return ZVCounterpartImages::imageNamed(QStringLiteral("OfflineSign")); }
QImage ZVConnectionUI::offlineSignRollover()
{
    return ZVCounterpartImages::imageNamed(QStringLiteral("OfflineSignRollover"));
}
QImage ZVConnectionUI::offlineSignPressed()
{
    return ZVCounterpartImages::imageNamed(QStringLiteral("OfflineSignPressed"));
}

void ZVConnectionUI::setServerDictionary(const QVariantMap &dictionary)
{
    setServer(ZVServerUI::createCounterpartFromDictionary(dictionary));
}

void ZVConnectionUI::setCurrentIdentityDictionary(const QVariantMap &dictionary)
{
    setCurrentIdentity(ZVSelfIdentityUI::createCounterpartFromDictionary(dictionary));
}

void ZVConnectionUI::setNextIdentityDictionary(const QVariantMap &dictionary)
{
    setNextIdentity(ZVSelfIdentityUI::createCounterpartFromDictionary(dictionary));
}

void ZVConnectionUI::setAdvancedSettingsDictionary(const QVariantMap &dictionary)
{
    setAdvancedSettings(ZVAdvancedSettingsUI::createCounterpartFromDictionary(dictionary));
}

void ZVConnectionUI::setProxyDictionary(const QVariantMap &dictionary)
{
    setProxy(ZVProxyUI::createCounterpartFromDictionary(dictionary));
}

std::optional<QList<ZVAbstractChannel *>> ZVConnectionUI::replacementObjectsForChannelDictionaries(
    const QVariantList &dictionaries)
{
    QList<ZVAbstractChannel *> chats;
    for (const QVariant &dictionary : dictionaries) {
        ZVChannelUI *chat = ZVChannelUI::createCounterpartFromDictionary(dictionary.toMap(), this);
        // Twins that could not be made are skipped, and so are consoles, which the connection
        // holds through setConsole().
        if (chat && !chat->isConsole())
            chats.append(chat);
    }
    return chats;
}

std::optional<QList<ZVAbstractTransfer *>> ZVConnectionUI::replacementObjectsForTransferDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractTransfer>(dictionaries, &ZVTransferUI::createCounterpartFromDictionary);
}

// --- forwarded actions ------------------------------------------------------------------------------


void ZVConnectionUI::forwardToTwin(const char *selector, const QVariantList &arguments)
{
    ZVCounterpart::callTwin(this, selector, arguments);
}

// A selector ends in a colon when an argument goes with it, as in disconnectWithReason: with its
// list of one; the others are sent with an empty list.
void ZVConnectionUI::connect() { forwardToTwin("connect"); }
void ZVConnectionUI::quit() { forwardToTwin("quit"); }
void ZVConnectionUI::disconnectWithReason(qint32 reason) { forwardToTwin("disconnectWithReason:", {reason}); }
void ZVConnectionUI::switchToAvailable() { forwardToTwin("switchToAvailable"); }
void ZVConnectionUI::switchToAway() { forwardToTwin("switchToAway"); }
void ZVConnectionUI::switchToOffline() { forwardToTwin("switchToOffline"); }

void ZVConnectionUI::processOutgoingLine(const QString &line)
{
    // A break inside the text would turn one command into several lines. The commands built by
    // sendNickCommand() and sendUserMode() pass this test too, and the warning leaves out the text
    // itself.
    if (!ZVLineGuard::isSingleLine(line)) {
        qCWarning(lcConnectionUI) << "a command line holding a line break was not sent";
        return;
    }
    forwardToTwin("processOutgoingLine:", {line});
}

void ZVConnectionUI::rehashNetworkIfPossible()
{
    forwardToTwin("rehashNetworkIfPossible");
    updateRepresentation();
}

// --- nick commands and user modes --------------------------------------------------------------------

void ZVConnectionUI::sendNickCommand(const QString &command, const QString &nickname, double delay)
{
    // No value means the guard could not make a line from the command and nickname; nothing is
    // scheduled then.
    const std::optional<QString> line = ZVLineGuard::line(command, {nickname});
    if (!line)
        return;
    // The scheduled block may run after the connection has been destroyed. The weak pointer makes
    // it do nothing then, and the text is copied because `line` ends with this call.
    QPointer<ZVConnectionUI> self(this);
    const QString text = *line;
    ZVDelayScheduler::shared()->schedule(this, delay, command, [self, text] {
        if (self)
            self->processOutgoingLine(text);
    });
}

void ZVConnectionUI::queryNick(const QString &nickname) { sendNickCommand(QStringLiteral("QUERY"), nickname, 0.1); }
void ZVConnectionUI::whoisNick(const QString &nickname) { sendNickCommand(QStringLiteral("WHOIS"), nickname, 0); }
void ZVConnectionUI::kickNick(const QString &nickname) { sendNickCommand(QStringLiteral("KICK"), nickname, 0); }
void ZVConnectionUI::killNick(const QString &nickname) { sendNickCommand(QStringLiteral("KILL"), nickname, 0); }

void ZVConnectionUI::sendUserMode(QChar letter, bool on)
{
    // For the letter i this gives "+i" when switching on and "-i" when switching off; it follows
    // the nickname as the last argument of the command.
    const QString change = QString(on ? QLatin1Char('+') : QLatin1Char('-')) + letter;
    if (const std::optional<QString> line = ZVLineGuard::line(QStringLiteral("RAW MODE"), {nickname(), change}))
        processOutgoingLine(*line);
}

bool ZVConnectionUI::valueForMode(QChar letter) const
{
    // Reads the attribute list, not the string made by computeModes(). An entry must equal the
    // letter as a whole, and a missing list gives false.
    const QString wanted(letter);
    for (const QVariant &mode : attributes().value(QStringLiteral("TQConnectionModes")).toList())
        if (mode.toString() == wanted)
            return true;
    return false;
}

void ZVConnectionUI::setAttributes(const QVariantMap &attributes)
{
    // The base class has to store the attributes first, since computeModes() reads them back
    // through attributes().
    ZVAbstractConnection::setAttributes(attributes);
    computeModes();
}

void ZVConnectionUI::computeModes()
{
    const QVariant list = attributes().value(QStringLiteral("TQConnectionModes"));
    // Attributes without the mode list leave the current modes as they are. A list that is present
    // but empty clears them.
    if (!list.isValid())
        return;
    QString letters;
    for (const QVariant &mode : list.toList())
        letters += mode.toString();
    // The entries "i" and "w" become "+iw". With no entries the result is an empty string without
    // the plus sign.
    setModes(letters.isEmpty() ? QString(QLatin1String("")) : QLatin1Char('+') + letters);
}

// --- queries --------------------------------------------------------------------------------------------

QString ZVConnectionUI::mainName() const
{
    // Null while the server or its network is missing, as after nilify() has dropped the server.
    return server() && server()->network() ? server()->network()->name() : QString();
}

bool ZVConnectionUI::isMainInMultipleMode() const
{
    // The cast gives null for a missing console, and the answer is then false.
    auto *chat = qobject_cast<ZVChannelUI *>(console());
    return chat && chat->isMainInMultipleMode();
}

QStringList ZVConnectionUI::channelsWithPrefix(const QString &prefix) const
{
    // A null prefix asks for all channels. Otherwise prefix and name are compared in their
    // completion form, but the names returned are the channels' own, unconverted.
    const QString wanted = prefix.isNull() ? QString() : ZVCounterpart::completionForm(prefix);
    QStringList names;
    for (ZVAbstractChannel *chat : channels())
        if (chat->isChannel() && (prefix.isNull() || ZVCounterpart::completionForm(chat->name()).startsWith(wanted)))
            names.append(chat->name());
    return names;
}

QList<ZVAbstractChannel *> ZVConnectionUI::actualChannels() const
{
    QList<ZVAbstractChannel *> out;
    for (ZVAbstractChannel *chat : channels())
        if (chat->isChannel())
            out.append(chat);
    return out;
}

QVariantList ZVConnectionUI::actualChannelsValue() const
{
    QVariantList out;
    // Stored as QObject pointers, the form in which the observers above take objects out of a
    // QVariant. Storing the derived pointer type would give the QVariant another type.
    for (ZVAbstractChannel *chat : actualChannels())
        out.append(QVariant::fromValue(static_cast<QObject *>(chat)));
    return out;
}

QList<ZVAbstractChannel *> ZVConnectionUI::channelsAndQueries() const
{
    return hasChannels() ? channels().mid(1) : QList<ZVAbstractChannel *>();
}

// --- editing wrappers -----------------------------------------------------------------------------------

void ZVConnectionUI::setObservableEncoding(quint64 encoding)
{
    // The two calls must stay paired around the setter; an early return between them would skip
    // the stop. The observable key itself is among the front-end keys and does not propagate, so
    // the change can only travel under the key of the inner setter.
    startDirectingKVOCommunication();
    setEncoding(encoding);
    stopDirectingKVOCommunication();
}

void ZVConnectionUI::setObservableJoinDelay(double delay)
{
    startDirectingKVOCommunication();
    setJoinDelay(delay);
    stopDirectingKVOCommunication();
}

// --- channel list ------------------------------------------------------------------------------------

void ZVConnectionUI::setListing(bool listing)
{
    ZCWindowServices::shared()->setListing(this, listing);
    ZVAbstractConnection::setListing(listing);
}

void ZVConnectionUI::fetchConnectionList() { ZCWindowServices::shared()->fetchConnectionList(this); }

void ZVConnectionUI::didUpdateList(const QVariantList &entries) { ZCWindowServices::shared()->updateList(this, entries); }

// --- reordering and removal -------------------------------------------------------------------------------

void ZVConnectionUI::moveObjectsWithIDs(const QStringList &identifiers, qint64 target)
{
    ZVReordering::move<ZVChannelUI>(channels(), identifiers, target);
}

void ZVConnectionUI::applyNextIndex() { ZVReordering::applyNextIndex(this); }

void ZVConnectionUI::removeChannel(ZVAbstractChannel *channel)
{
    ZCWindowServices *windows = ZCWindowServices::shared();
    QList<int> path;
    // The position has to be read before the removal, while the chat is still in the list. With no
    // row or several rows selected the path stays empty and the selection is not touched.
    if (windows->selectedRowCount() == 1)
        path = windows->indexPathOfObject(channel);
    ZVAbstractConnection::removeChannel(channel);
    if (path.isEmpty())
        return;
    // Chooses the row that takes over. With chats a, b, c, removing b (k = 1, two left) selects
    // index 1, now c; removing c (k = 2) selects index 1, now b. Removing the only chat adds no
    // index, so the shortened path selects the parent row.
    const int k = path.takeLast();
    if (k < channels().size())
        path.append(k);
    else if (k > 0)
        path.append(k - 1);
    windows->selectIndexPath(path);
}

// --- row and status -------------------------------------------------------------------------------------

void ZVConnectionUI::scheduleRepresentationUpdate()
{
    // A burst of changes should rebuild the row once: m_rowPending is handed to the scheduler as
    // the mark of a waiting update, and updateRepresentation() clears it. Nothing is scheduled
    // during a fill or after nilify().
    if (!m_filling && !m_isDeleted)
        ZVDelayScheduler::shared()->scheduleOnce(this, &m_rowPending, QStringLiteral("connection row"),
                                                 [this] { updateRepresentation(); });
}

void ZVConnectionUI::updateRepresentation()
{
    // Cleared before the deleted test and on direct calls too, so the mark cannot stay set and
    // block later updates.
    m_rowPending = false;
    if (m_isDeleted)
        return;
    RBRepresentation row = m_representation;
    row.setSecondaryIcon(m_offlineImage);
    // True while the offline sign is shown; the counts are then zero. With 12 unread lines, 3
    // highlights and counts switched on, a connected row shows 12 and 3, a disconnected one 0 and
    // 0.
    const bool signed_ = !m_offlineImage.isNull();
    ZVAbstractChannel *chat = console();
    if (chat && chat->advancedSettings() && chat->advancedSettings()->showCounts())
        row.setPrimaryCount(signed_ ? 0 : quint32(unreadLines()));
    row.setSecondaryCount(signed_ ? 0 : quint32(unreadHighlights()));
    row.setString(mainName());
    setRepresentation(row);
}

void ZVConnectionUI::setRepresentation(const RBRepresentation &representation)
{
    m_representation = representation;
    // The row passed in may point at another object or none, so the pointer is set again after the
    // copy. The signal comes last, so that its receivers read the new row.
    m_representation.setRepresentedObject(this);
    Q_EMIT representationChanged();
}

void ZVConnectionUI::resetOfflineImage()
{
    // A null image means no sign. Unlike statusReaction(), this sets the image without looking at
    // the present one.
    setOfflineImage(status() == ZVStatusDisconnected ? offlineSign() : QImage());
}

void ZVConnectionUI::statusReaction()
{
    // The null tests limit this to real transitions: going from one status other than disconnected
    // to another leaves the image alone and causes no extra row change.
    if (status() == ZVStatusDisconnected && m_offlineImage.isNull())
        setOfflineImage(offlineSign());
    else if (status() != ZVStatusDisconnected && !m_offlineImage.isNull())
        setOfflineImage(QImage());

    // From here on only the hint box is concerned. It is meant for a connection that has just
    // connected and has no channels; open queries do not prevent it.
    if (status() != ZVStatusConnected || !actualChannels().isEmpty())
        return;
    if (RBUserDefaults::standardUserDefaults()->value(QStringLiteral("disableHintBox")).toBool())
        return;
    auto *chat = qobject_cast<ZVChannelUI *>(console());
    if (!chat)
        return;
    ZCWindowServices *windows = ZCWindowServices::shared();
    // A console shown together with other chats gets no box: [console] alone goes on, [console,
    // another chat] stops here.
    if (windows->displayedChannels().contains(chat) && windows->displayedChannels().size() > 1)
        return;
    // Besides requiring a network name, this makes the server and network pointers valid for the
    // values read below.
    if (!server() || !server()->network() || server()->network()->name().isEmpty())
        return;
    const QString empty(QLatin1String(""));
    // Missing texts are passed as empty, non-null strings, as showHintBox() expects. The order of
    // the four values is fixed by that method.
    const auto orEmpty = [&empty](const QString &text) { return text.isNull() ? empty : text; };
    const QVariantList values = {orEmpty(server()->network()->name()), orEmpty(server()->address()),
                                 orEmpty(nickname()),
                                 orEmpty(currentIdentity() ? currentIdentity()->realname() : QString())};
    // The chat has no page where no page factory is registered, so the pointer is tested.
    if (ZVChatPageSink *page = chat->page())
        page->showHintBox(values);
}

// --- ending ---------------------------------------------------------------------------------------

bool ZVConnectionUI::shouldPropagateValueChangesForKey(const QString &key) const
{
    return !frontEndKeys().contains(key) && ZVAbstractConnection::shouldPropagateValueChangesForKey(key);
}

void ZVConnectionUI::nilify()
{
    // A second call does not emit the signal again. The flag is set before anything else changes,
    // so the server change below no longer schedules a row update.
    if (!m_isDeleted) {
        m_isDeleted = true;
        Q_EMIT isDeletedChanged();
    }
    // The agent's connection is gone, and its chats with it.
    QList<QPointer<ZVAbstractChannel>> ending;
    // Collected in a list of weak pointers first, because invalidating one chat may change
    // channels() or destroy other chats. The console is added separately and may be null, which
    // the test in the loop covers.
    for (ZVAbstractChannel *chat : channels())
        ending.append(chat);
    ending.append(console());
    setServer(nullptr);
    // Taken out of the registry before the chats are invalidated, so a lookup by ID made during
    // that finds nothing.
    removeConnectionWithID(description());
    for (const QPointer<ZVAbstractChannel> &chat : ending)
        if (chat)
            chat->invalidate();
    ZVAbstractConnection::nilify();
}
