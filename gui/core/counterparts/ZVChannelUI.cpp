/*
 * Builds the front end's twin of a chat from the agent's dictionary and keeps its icon, row, modes
 * and members up to date. createCounterpartFromDictionary picks the class and fills it while
 * m_filling holds back row updates and messages to the agent; afterwards the observers installed
 * by the constructor react to each changed key. Edits of modes, key, limit and topic are not
 * stored here but leave as command lines through the connection. Persons can be shared with other
 * chats and buddies, so a member that leaves, or a chat that ends, first looks for another holder.
 * After nilify the row is no longer updated.
 */
#include "gui/core/counterparts/ZVChannelUI.h"

#include "gui/core/counterparts/ZVCounterpartImages.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/buddies/ZVAbstractPersonListController.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVAdvancedSettingsUI.h"
#include "gui/core/counterparts/ZVBanUI.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChatPageSink.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVConsoleUI.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVLineGuard.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/counterparts/ZVQueryUI.h"
#include "gui/core/base/ZVReordering.h"
#include "gui/core/base/ZVUIGlobals.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMenu>
#include <QSet>


Q_LOGGING_CATEGORY(lcChatUI, "zerovan.gui.chat")

namespace {

const QString kUsers = QStringLiteral("users");

// Keys that only the front end has: they never cross.
const QSet<QString> &channelFrontEndKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("representation"), QStringLiteral("image"),        QStringLiteral("defaultImage"),
        QStringLiteral("modes"),          QStringLiteral("topicEditable"), QStringLiteral("modesEditable"),
        QStringLiteral("nextIndex"),      QStringLiteral("hovered"),       QStringLiteral("isDeleted"),
        QStringLiteral("currentHighlight"), QStringLiteral("hasI"),        QStringLiteral("hasK"),
        QStringLiteral("hasL"),           QStringLiteral("hasM"),          QStringLiteral("hasN"),
        QStringLiteral("hasP"),           QStringLiteral("hasS"),          QStringLiteral("hasT"),
        QStringLiteral("limit"),          QStringLiteral("key"),           QStringLiteral("topic"),
        QStringLiteral("showUsersCount"),
        // The chat keeps its lines from the agent's batches and snapshot.
        QStringLiteral("history"),        QStringLiteral("content"),
    };
    return keys;
}

// A member of this chat that another holder keeps goes to that holder (to
// a chat as its own member).
void handOver(ZVAbstractPerson *person, QObject *holder)
{
    // Clearing the parent first takes the person out of its old owner's children, so that owner's
    // destruction no longer deletes it.
    person->setParent(nullptr);
    if (auto *chat = qobject_cast<ZVAbstractChannel *>(holder))
        chat->adoptMember(person);
    else
        person->setParent(holder);
}

// Among `candidates`, the persons that another chat of any connection (a
// query among them) or a buddy (as its online person) still holds, each with
// that holder.
QHash<ZVAbstractPerson *, QObject *> heldElsewhere(const QList<ZVAbstractPerson *> &candidates,
                                                   const ZVAbstractChannel *except)
{
    QSet<ZVAbstractPerson *> wanted(candidates.cbegin(), candidates.cend());
    // The first holder found is kept, and chats are searched before buddies: a person in both
    // another chat and the buddy list is recorded with the chat.
    QHash<ZVAbstractPerson *, QObject *> held;
    if (ZVAbstractConnectionController *controller = ZVUIGlobals::connectionController()) {
        for (ZVAbstractChannel *chat : controller->allChannels()) {
            if (!chat || chat == except)
                continue;
            // Walk whichever side is shorter: a few leaving persons are
            // looked up in a big chat's member index.
            if (wanted.size() < chat->users().size()) {
                // With 3 wanted persons and 500 members this makes 3 look-ups; with 500 wanted and
                // 10 members the other branch makes 10.
                for (ZVAbstractPerson *person : std::as_const(wanted))
                    if (chat->hasMember(person) && !held.contains(person))
                        held.insert(person, chat);
            } else {
                for (ZVAbstractPerson *member : chat->users())
                    if (wanted.contains(member) && !held.contains(member))
                        held.insert(member, chat);
            }
        }
    }
    // If the directory has no such list the cast gives null, and only the chats count as holders.
    if (auto *buddies = qobject_cast<ZVAbstractPersonListController *>(
            ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("BuddyList"))))
        for (ZVAbstractPseudoPerson *buddy : buddies->pseudoPersons())
            if (buddy && wanted.contains(buddy->realPerson()) && !held.contains(buddy->realPerson()))
                held.insert(buddy->realPerson(), buddy);
    return held;
}

} // namespace

ZVChannelUI::ZVChannelUI()
{
    m_representation.setRepresentedObject(this);
    setName(QLatin1String(""));
    setPassword(QLatin1String(""));
    // QString treats null and empty as equal, so the computeModes run by setPassword sees no
    // change and leaves m_modes null; this makes it empty but not null. The observers are
    // installed last, so these first values do not reach them.
    m_modes = QLatin1String("");
    installObservations();
}

ZVChannelUI::~ZVChannelUI() = default;

void ZVChannelUI::installObservations()
{
    // The icon follows the status before anything else hears of it.
    observeSelf(QStringLiteral("status"), SDKVO::New, [this](RBObservable *, const RBChange &) { computeImages(); });
    // A status change can ask for the row twice, once directly and once through the default image
    // that computeImages sets; both requests share the m_rowPending flag.
    for (const char *key : {"name", "image", "status", "defaultImage", "hovered", "unreadLines", "unreadHighlights"})
        observeSelf(QLatin1String(key), SDKVO::New,
                    [this](RBObservable *, const RBChange &) { scheduleRepresentationUpdate(); });
    // This observer does not test m_filling, so the index set while a chat is being filled also
    // reaches the controller, if there is one.
    observeSelf(QStringLiteral("index"), SDKVO::New, [](RBObservable *, const RBChange &) {
        if (ZCConnectionController *controller = ZVUIGlobals::connectionController())
            controller->rearrangeObjects();
    });
    for (const char *key : {"unreadLines", "unreadHighlights"})
        observeSelf(QLatin1String(key), SDKVO::New, [](RBObservable *, const RBChange &) {
            if (ZCConnectionController *controller = ZVUIGlobals::connectionController())
                controller->badgeDockIcon();
        });
    for (const char *key : {"autoexecDictionaries", "highlightDictionaries"}) {
        const QString name = QLatin1String(key);
        observeSelf(name, SDKVO::New, [this, name](RBObservable *, const RBChange &) {
            // While the chat is being filled the values come from the agent, and announcing them
            // would send them straight back.
            if (m_filling || !ZVIPCProxy::remote())
                return;
            if (ZVIPCProxy *twin = counterpart())
                twin->clientDidChangeValueForKey(name);
        });
    }
}

// --- creation ------------------------------------------------------------------------------------

ZVChannelUI *ZVChannelUI::createCounterpartFromDictionary(const QVariantMap &dictionary,
                                                          ZVAbstractConnection *connection)
{
    if (dictionary.isEmpty())
        return nullptr;
    // The class follows from the flags alone.
    ZVChannelUI *chat = nullptr;
    // isQuery is tested before isConsole, so a dictionary with both flags gives a query, and one
    // with neither gives a plain channel.
    if (dictionary.value(QStringLiteral("isQuery")).toBool()) {
        chat = ZVCounterpart::forDictionary<ZVQueryUI>(dictionary);
        if (chat)
            chat->setIsDirect(dictionary.value(QStringLiteral("isDirect")).toBool());
    } else if (dictionary.value(QStringLiteral("isConsole")).toBool()) {
        chat = ZVCounterpart::forDictionary<ZVConsoleUI>(dictionary);
    } else {
        chat = ZVCounterpart::forDictionary<ZVChannelUI>(dictionary);
    }
    if (!chat)
        return nullptr;
    // Until this is reset, no row update is scheduled and changed autoexec or highlight
    // dictionaries are not announced. Setters for further values from the agent belong between the
    // two assignments.
    chat->m_filling = true;
    chat->setAdvancedSettingsDictionary(dictionary.value(QStringLiteral("advancedSettings")).toMap());
    ZVCounterpart::setKeys(chat, dictionary,
                           {"name", "password", "isConsole", "isChannel", "isQuery", "didValidateNames", "status",
                            "attributes", "unreadLines", "unreadHighlights"});
    chat->setImportance(qint16(dictionary.value(QStringLiteral("importance")).toInt()));
    ZVCounterpart::setKeys(chat, dictionary, {"focusAfterAdd", "index", "encoding"});
    chat->setBanlistDictionaries(dictionary.value(QStringLiteral("banlistDictionaries")).toList());
    ZVCounterpart::setKeys(chat, dictionary, {"highlights", "autoexecDictionaries", "highlightDictionaries"});
    // The members take their connection from the chat, so it comes first.
    chat->setConnection(connection);
    chat->setUserDictionaries(dictionary.value(QStringLiteral("userDictionaries")).toList());
    chat->importLines(dictionary.value(QStringLiteral("linesDictionary")).toMap());
    chat->m_filling = false;
    // Row updates were held back during filling, so the row is built directly here. The icon comes
    // first because updateRepresentation copies m_defaultImage.
    chat->computeImages();
    chat->updateRepresentation();
    return chat;
}

bool ZVChannelUI::nameOrderLessThan(const ZVAbstractChannel *a, const ZVAbstractChannel *b)
{
    // The lower importance comes first whatever the names: "#zoo" with importance 0 precedes
    // "#abc" with importance 1. Names differing only in case are equal, so neither is less than
    // the other, as a sort requires. Neither pointer may be null.
    if (a->importance() != b->importance())
        return a->importance() < b->importance();
    return a->name().compare(b->name(), Qt::CaseInsensitive) < 0;
}

ZVConnectionUI *ZVChannelUI::connectionUI() const { return qobject_cast<ZVConnectionUI *>(connection()); }

// --- forwarded actions ------------------------------------------------------------------------


void ZVChannelUI::forwardToTwin(const char *selector, const QVariantList &arguments)
{
    ZVCounterpart::callTwin(this, selector, arguments);
}

void ZVChannelUI::join() { forwardToTwin("join"); }
void ZVChannelUI::part() { forwardToTwin("part"); }
void ZVChannelUI::cycle() { forwardToTwin("cycle"); }
void ZVChannelUI::echo(const QString &text) { forwardToTwin("echo:", {text}); }
void ZVChannelUI::askBans() { forwardToTwin("askBans"); }

// --- settings -----------------------------------------------------------------------------------

void ZVChannelUI::sendLine(const std::optional<QString> &line) const
{
    // When the optional holds no line, or the chat has no connection, nothing is sent and the
    // caller is not told.
    if (!line)
        return;
    if (ZVAbstractConnection *owner = connection())
        owner->processOutgoingLine(*line);
}

void ZVChannelUI::sendModeLetter(QChar letter, bool on)
{
    // For the letter i, switched on in "#a", the parts are "RAW MODE", "#a" and "+i". Nothing
    // changes on this object; the mode getters follow the attributes.
    const QString change = QString(on ? QLatin1Char('+') : QLatin1Char('-')) + letter;
    sendLine(ZVLineGuard::line(QStringLiteral("RAW MODE"), {name(), change}));
}

void ZVChannelUI::setHasK(bool on)
{
    // A bare flag carries no key text, so switching on sends nothing. Switching off passes an
    // empty key to setKey, which takes its removal path.
    if (on)
        qCInfo(lcChatUI) << "a key is set through the key field";
    else
        setKey(QString());
}

void ZVChannelUI::setHasL(bool on)
{
    // As with the key, a flag cannot say which limit to set; switching off becomes setLimit(0),
    // which sends "-l".
    if (on)
        qCInfo(lcChatUI) << "a limit is set through the limit field";
    else
        setLimit(0);
}

// Attribute 1 holds the limit as text. A missing value or one that is no number gives 0, which
// setLimit takes as no limit.
qint64 ZVChannelUI::limit() const { return valueForAttribute(1).toString().toLongLong(); }

void ZVChannelUI::setLimit(qint64 limit)
{
    // Both 0 and -5 remove the limit with "-l", which takes no parameter, while 25 sends "+l"
    // followed by "25".
    if (limit < 1)
        sendLine(ZVLineGuard::line(QStringLiteral("RAW MODE"), {name(), QStringLiteral("-l")}));
    else
        sendLine(ZVLineGuard::line(QStringLiteral("RAW MODE"), {name(), QStringLiteral("+l"), QString::number(limit)}));
}

void ZVChannelUI::setKey(const QString &key)
{
    if (!key.isEmpty()) {
        sendLine(ZVLineGuard::line(QStringLiteral("RAW MODE"), {name(), QStringLiteral("+k"), key}));
        return;
    }
    // Removing names the key in force; an empty parameter would be read as
    // a missing one.
    if (password().isEmpty()) {
        qCInfo(lcChatUI) << "no key to remove in" << name();
        return;
    }
    sendLine(ZVLineGuard::line(QStringLiteral("RAW MODE"), {name(), QStringLiteral("-k"), password()}));
}

void ZVChannelUI::setTopic(const QString &text)
{
    // A null text means there is nothing to set. An empty but non-null text goes on, as an empty
    // topic is a valid request in IRC.
    if (text.isNull())
        return;
    // The chat is named, so the topic lands here whichever chat is selected.
    sendLine(ZVLineGuard::line(QStringLiteral("TOPIC"), {name()}, text));
}

bool ZVChannelUI::showUsersCount() const
{
    return status() == ZVStatusJoined && didValidateNames() && !users().isEmpty();
}

// --- mode string ---------------------------------------------------------------------------------

QVariant ZVChannelUI::valueForAttribute(int n) const { return attributes().value(QString::number(n)); }

bool ZVChannelUI::valueForMode(QChar letter) const
{
    // Attribute 5 is a list of mode letters. Each entry is compared whole and with its case, so
    // "i" and "I" are different modes.
    const QString wanted(letter);
    for (const QVariant &mode : valueForAttribute(5).toList())
        if (mode.toString() == wanted)
            return true;
    return false;
}

void ZVChannelUI::setAttributes(const QVariantMap &attributes)
{
    // The base class stores the values first, because computeModes reads them back through
    // attributes().
    ZVAbstractChannel::setAttributes(attributes);
    computeModes();
}

void ZVChannelUI::setPassword(const QString &password)
{
    // A null password is stored as an empty one. It must be stored before computeModes, which
    // decides by password() whether to show a placeholder for the key.
    ZVAbstractChannel::setPassword(password.isNull() ? QString(QLatin1String("")) : password);
    computeModes();
}

void ZVChannelUI::computeModes()
{
    // With the letters n, t, k and l, a password and a limit of 25 the result is "+ntkl *** 25".
    // The key's placeholder comes before the limit, whatever the order of the letters. Without
    // letters the string stays empty, even if a password or limit is known.
    QString letters;
    for (const QVariant &mode : valueForAttribute(5).toList())
        letters += mode.toString();
    QString modes(QLatin1String(""));
    if (!letters.isEmpty()) {
        QStringList parameters;
        // The key never shows in the mode string (it reaches titles).
        if (!password().isEmpty())
            parameters.append(QStringLiteral("***"));
        const QString limit = valueForAttribute(1).toString();
        if (!limit.isEmpty())
            parameters.append(limit);
        modes = QLatin1Char('+') + letters;
        if (!parameters.isEmpty())
            modes += QLatin1Char(' ') + parameters.join(QLatin1Char(' '));
    }
    // The signal goes out only for a different string, so attributes that arrive again unchanged
    // do not announce new modes.
    if (m_modes != modes) {
        m_modes = modes;
        Q_EMIT modesChanged();
    }
    setTopicEditable(true);
    setModesEditable(true);
}

// --- typed text and look-ups -------------------------------------------------------------------

QString ZVChannelUI::rawMessageWithContent(const QString &text) const
{
    // Gives a null string when the guard produces no line, so a caller should test for empty
    // before sending.
    return ZVLineGuard::line(QStringLiteral("MSG"), {name()}, text).value_or(QString());
}

QList<ZVAbstractPerson *> ZVChannelUI::usersWithPrefix(const QString &prefix) const
{
    if (prefix.isEmpty())
        return users().toList();
    // The prefix and each nickname go through the same conversion, so they are compared in the
    // same form. Matches keep the order of the member list.
    const QString wanted = ZVCounterpart::completionForm(prefix);
    QList<ZVAbstractPerson *> out;
    for (ZVAbstractPerson *person : users())
        if (ZVCounterpart::completionForm(person->nickname()).startsWith(wanted))
            out.append(person);
    return out;
}

ZVAbstractPerson *ZVChannelUI::me() const
{
    return connection() ? personWithName(connection()->nickname()) : nullptr;
}

bool ZVChannelUI::isDisplayed() const { return ZCWindowServices::shared()->displayedChannels().contains(this); }

bool ZVChannelUI::isMain() const { return ZCWindowServices::shared()->selectedChannel() == this; }

bool ZVChannelUI::isMainInMultipleMode() const
{
    return isMain() && ZCWindowServices::shared()->displayedChannels().size() > 1;
}

std::unique_ptr<QMenu> ZVChannelUI::contextualMenu()
{
    return ZCWindowServices::menuWithItems(ZCWindowServices::shared()->defaultChannelContextItems(this));
}

// --- members and bans -----------------------------------------------------------------------------

std::optional<QList<ZVAbstractPerson *>> ZVChannelUI::replacementObjectsForUserDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractPerson>(dictionaries, [this](const QVariantMap &dictionary) {
        return ZVPersonUI::createCounterpartFromDictionary(dictionary, this);
    });
}

void ZVChannelUI::setBanlistDictionaries(const QVariantList &dictionaries)
{
    setBanlist(ZVCounterpart::twins<ZVAbstractBan>(dictionaries, &ZVBanUI::createCounterpartFromDictionary));
}

void ZVChannelUI::setAdvancedSettingsDictionary(const QVariantMap &dictionary)
{
    // An empty dictionary leaves the chat without settings, which is why updateRepresentation
    // tests the pointer before it asks for showCounts.
    setAdvancedSettings(ZVAdvancedSettingsUI::createCounterpartFromDictionary(dictionary));
}

void ZVChannelUI::addPersons(const QList<ZVAbstractPerson *> &persons)
{
    // Nulls and repeats are dropped and the first occurrence keeps its place, so there is exactly
    // one location for each person inserted.
    QList<ZVAbstractPerson *> fresh;
    for (ZVAbstractPerson *person : persons)
        if (person && !fresh.contains(person))
            fresh.append(person);
    if (fresh.isEmpty())
        return;
    RBIndexSet locations;
    // New members go to the end: with 5 members and 2 fresh persons the locations are 5 and 6.
    for (qsizetype i = 0; i < fresh.size(); ++i)
        locations.addIndex(quint64(users().size() + i));
    insertUsers(fresh, locations);
}

void ZVChannelUI::removePersons(const QList<ZVAbstractPerson *> &persons)
{
    // All positions are collected before anything is removed, so no index shifts during the walk.
    // Persons who are not members add no position, and if none is found the member list is not
    // touched.
    RBIndexSet locations;
    for (qsizetype i = 0; i < users().size(); ++i)
        if (persons.contains(users().at(i)))
            locations.addIndex(quint64(i));
    if (!locations.isEmpty())
        removeUsersAtLocations(locations);
}

void ZVChannelUI::usersDidChange(const RBChange &change)
{
    QList<ZVAbstractPerson *> leaving;
    // A plain insertion has no old values, so nobody can have left.
    const QVariantList oldValues = change.oldValue.toList();
    if (oldValues.isEmpty())
        return;
    // When the list is set anew or entries are replaced, a person can be among both the old and
    // the new values; such a person has not left.
    QSet<QObject *> staying;
    QSet<ZVAbstractPerson *> leavingSet;
    if (change.kind == RBChangeSetting || change.kind == RBChangeReplacement)
        for (const QVariant &value : change.newValue.toList())
            staying.insert(value.value<QObject *>());
    for (const QVariant &value : oldValues) {
        auto *person = qobject_cast<ZVAbstractPerson *>(value.value<QObject *>());
        // hasMember spares a person who is still listed at another place, and leavingSet keeps one
        // who occurs twice among the old values from being handled twice.
        if (person && !staying.contains(person) && !hasMember(person) && !leavingSet.contains(person)) {
            leavingSet.insert(person);
            leaving.append(person);
        }
    }
    if (leaving.isEmpty())
        return;
    // One search serves the whole batch, so the other chats are not walked again for each person.
    const QHash<ZVAbstractPerson *, QObject *> held = heldElsewhere(leaving, this);
    for (ZVAbstractPerson *person : leaving) {
        if (QObject *holder = held.value(person)) {
            // Still held elsewhere: it stays, owned by that holder.
            if (ownsMember(person))
                handOver(person, holder);
            // A person must not go on naming a chat it has left. If the holder is a buddy and not
            // a chat, the cast gives null and the person is left without a chat.
            if (person->channel() == this)
                person->setChannel(qobject_cast<ZVAbstractChannel *>(holder));
            continue;
        }
        // No other chat or buddy was found to hold this person, so its use ends here.
        person->invalidate();
    }
}

// --- row ----------------------------------------------------------------------------------------------

QImage ZVChannelUI::cachedImageNamed(const QString &name)
{
    static QHash<QString, QImage> cache;
    const auto found = cache.constFind(name);
    if (found != cache.cend())
        return *found;
    const QImage image = ZVCounterpartImages::imageNamed(name);
    // A failed load is not remembered, so the name is looked up again next time. The cache is
    // shared by all chats and its entries are never dropped.
    if (!image.isNull())
        cache.insert(name, image);
    return image;
}

void ZVChannelUI::computeImages()
{
    // A query shows a person, grey unless its status is joined. Any other chat uses its status
    // number as the image name, so a status of 2 asks for the image "2".
    const QString name = isQuery() ? (status() == ZVStatusJoined ? QStringLiteral("person") : QStringLiteral("grayperson"))
                                   : QString::number(status());
    setDefaultImage(cachedImageNamed(name));
}

void ZVChannelUI::scheduleRepresentationUpdate()
{
    // During filling the row is built at the end by createCounterpartFromDictionary, and a deleted
    // chat needs none.
    if (!m_filling && !m_isDeleted)
        ZVDelayScheduler::shared()->scheduleOnce(this, &m_rowPending, QStringLiteral("chat row"),
                                                 [this] { updateRepresentation(); });
}

void ZVChannelUI::updateRepresentation()
{
    // Reset before the test for deletion and also on a direct call, so the flag does not stay set
    // after a pass.
    m_rowPending = false;
    if (m_isDeleted)
        return;
    // The changes are made on a copy and handed over in one step, so observers do not see a
    // half-updated row.
    RBRepresentation row = m_representation;
    row.setString(name());
    row.setIcon(m_defaultImage);
    if (advancedSettings() && advancedSettings()->showCounts())
        row.setPrimaryCount(quint32(unreadLines()));
    row.setSecondaryCount(quint32(unreadHighlights()));
    row.setImportant(isQuery());
    setRepresentation(row);
}

void ZVChannelUI::setRepresentation(const RBRepresentation &representation)
{
    // Set again even when equal: observers redraw the row on every setting.
    m_representation = representation;
    // The row passed in may refer to another object or to none, so its link to this chat is
    // renewed on every setting.
    m_representation.setRepresentedObject(this);
    Q_EMIT representationChanged();
}

// --- reordering -----------------------------------------------------------------------------------

void ZVChannelUI::applyNextIndex() { ZVReordering::applyNextIndex(this); }

// --- highlights ------------------------------------------------------------------------------------

namespace {

qsizetype highlightPosition(const QVariantList &records, const QString &msgID)
{
    // A record without a msgID reads as an empty string, which would match an empty current
    // highlight; returning early keeps "no highlight" from finding such a record.
    if (msgID.isEmpty())
        return -1;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records.at(i).toMap().value(QStringLiteral("msgID")).toString().compare(msgID, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString recordID(const QVariant &record) { return record.toMap().value(QStringLiteral("msgID")).toString(); }

} // namespace

void ZVChannelUI::nextHighlight()
{
    // With the records a, b and c, repeated calls go from none to a, b, c, back to none, and then
    // to a again. A current highlight that is no longer in the records counts as none, so the walk
    // starts at the first.
    const QVariantList records = highlightOccurences();
    const qsizetype at = highlightPosition(records, m_currentHighlight);
    if (records.isEmpty())
        setCurrentHighlight(QString());
    else if (at < 0)
        setCurrentHighlight(recordID(records.first()));
    else if (at == records.size() - 1)
        setCurrentHighlight(QString());
    else
        setCurrentHighlight(recordID(records.at(at + 1)));
    scrollToCurrentHighlight();
}

void ZVChannelUI::prevHighlight()
{
    // The same cycle backwards: from none to c, b, a and back to none.
    const QVariantList records = highlightOccurences();
    const qsizetype at = highlightPosition(records, m_currentHighlight);
    if (records.isEmpty())
        setCurrentHighlight(QString());
    else if (at < 0)
        setCurrentHighlight(recordID(records.last()));
    else if (at == 0)
        setCurrentHighlight(QString());
    else
        setCurrentHighlight(recordID(records.at(at - 1)));
    scrollToCurrentHighlight();
}

void ZVChannelUI::scrollToCurrentHighlight()
{
    // Without a page only the scrolling is skipped; nextHighlight and prevHighlight have already
    // moved the current highlight.
    if (!m_page)
        return;
    if (m_currentHighlight.isEmpty())
        m_page->scrollToBottomIgnoringPosition();
    else
        m_page->scrollToPost(m_currentHighlight);
}

void ZVChannelUI::openPost(const QString &msgID)
{
    // The page is looked at only after the chat has been brought to the front and selected. If it
    // has none, the chat is still shown but no line is scrolled to.
    ZCWindowServices::shared()->orderFrontChat(this);
    ZCWindowServices::shared()->selectChat(this);
    if (m_page)
        m_page->scrollToPost(msgID);
}

// --- mirroring ------------------------------------------------------------------------------------

bool ZVChannelUI::announcesKey(const QString &key) const
{
    // Adds two keys to those the base class announces and takes none away.
    return key == QLatin1String("index") || key == QLatin1String("encoding") || ZVAbstractChannel::announcesKey(key);
}

bool ZVChannelUI::shouldPropagateValueChangesForKey(const QString &key) const
{
    // The set can only withhold keys: one that is not in it still needs the base class's consent.
    return !channelFrontEndKeys().contains(key) && ZVAbstractChannel::shouldPropagateValueChangesForKey(key);
}

void ZVChannelUI::nilify()
{
    // The flag is set first so that the unread counts cleared below no longer schedule a row
    // update. A second call does not emit the signal again.
    if (!m_isDeleted) {
        m_isDeleted = true;
        Q_EMIT isDeletedChanged();
    }
    // A hidden query that goes takes its unread counts off the dock badge.
    if (isQuery() && !isDisplayed() && (unreadLines() || unreadHighlights())) {
        setUnreadLines(0);
        setUnreadHighlights(0);
        if (ZCConnectionController *controller = ZVUIGlobals::connectionController())
            controller->badgeDockIcon();
    }
    // After the page is released the row is emptied by plain assignment, since setRepresentation
    // would link it to this chat again and notify observers.
    releasePage();
    m_representation = RBRepresentation();
    // Members another chat or a buddy still holds stay alive with it.
    const QHash<ZVAbstractPerson *, QObject *> held = heldElsewhere(users().toList(), this);
    // Only persons this chat owns need a new owner; those owned elsewhere stay where they are.
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        if (ownsMember(it.key()))
            handOver(it.key(), it.value());
    // The base class's teardown comes last, so that shared members have already moved to their
    // other holders.
    ZVAbstractChannel::nilify();
}
