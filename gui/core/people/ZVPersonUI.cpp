/*
 * Keeps a person's user-list row and nick colour, and turns user actions into calls on a
 * connection, a window service or the agent's twin. Until addObservers() runs, row and colour are
 * worked out at every read. Afterwards a change of the identity or its fields marks the row stale
 * and sends notices, and the next representation() refills it. The colour is held as a privilege
 * level in m_colour, with negative markers for other cases, so the bulkier Extra block is made
 * only for a row, a colour set from outside or details. After nilify() the observations are gone,
 * though m_observed stays true.
 */
#include "gui/core/people/ZVPersonUI.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/observing/RBValueTransformer.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/people/ZVIdentityUI.h"

#include <limits>

namespace {

// What every person watches of itself, kept once for the class. The row's
// fields of the identity come from the identity itself
// (identityRowFieldDidChange, identityPrivilegesDidChange).
const RBClassObservations &personObservations()
{
    // One table serves all persons, so the callbacks capture nothing and take the person from
    // their object argument. The static_cast holds because addObservers() attaches the table to a
    // ZVPersonUI.
    static const RBClassObservations table = [] {
        RBClassObservations observations;
        observations.add(QStringLiteral("identity"), 0, [](RBObservable *object, const QString &, const RBChange &) {
            auto *person = static_cast<ZVPersonUI *>(object);
            // Colour before row: updateRepresentation() sends its notices at once, and a listener
            // that reads the row then gets the colour from m_colour.
            person->computeTextColor();
            person->updateRepresentation();
        });
        for (const char *key : {"name", "image"})
            observations.add(QLatin1String(key), 0, [](RBObservable *object, const QString &, const RBChange &) {
                // Neither key enters colourLevel(), so the colour is left as it is.
                static_cast<ZVPersonUI *>(object)->updateRepresentation();
            });
        return observations;
    }();
    return table;
}

const QSet<QString> &personFrontEndKeys()
{
    static const QSet<QString> keys = {QStringLiteral("representation"), QStringLiteral("name"),
                                       QStringLiteral("image"),          QStringLiteral("textColor"),
                                       QStringLiteral("lastSpokeDate"),  QStringLiteral("displayNickname")};
    return keys;
}

} // namespace

ZVPersonRowNotifier *ZVPersonRowNotifier::shared()
{
    // Never destroyed: persons may end after the application object.
    static ZVPersonRowNotifier *const notifier = new ZVPersonRowNotifier;
    return notifier;
}

ZVPersonUI::ZVPersonUI() = default;

ZVPersonUI::~ZVPersonUI()
{
    Q_EMIT ZVPersonRowNotifier::shared()->personEnding(this);
}

ZVPersonUI *ZVPersonUI::createCounterpartFromDictionary(const QVariantMap &dictionary, ZVAbstractChannel *channel)
{
    ZVPersonUI *person = ZVCounterpart::forDictionary<ZVPersonUI>(dictionary);
    if (!person)
        return nullptr;
    person->setAuthenticated(dictionary.value(QStringLiteral("authenticated")).toBool());
    person->setIdentityDictionary(dictionary.value(QStringLiteral("identityDictionary")).toMap());
    person->setChannel(channel);
    // A connectionUUID in the dictionary settles the matter: when the lookup gives no
    // ZVAbstractConnection the connection is null, and the chat's is not tried.
    const auto connectionID = dictionary.constFind(QStringLiteral("connectionUUID"));
    if (connectionID != dictionary.cend())
        person->setConnection(
            qobject_cast<ZVAbstractConnection *>(ZVDirectory::sharedInstance()->objectWithID(connectionID->toString())));
    else if (channel)
        person->setConnection(channel->connection());
    return person;
}

ZVPersonUI::Extra &ZVPersonUI::extra() const
{
    // m_extra is mutable so that const readers such as fillRepresentation() can make the block.
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return *m_extra;
}

void ZVPersonUI::setLastSpokeDate(const QDateTime &v)
{
    if (!setKeyValue(m_lastSpokeDate, v, &ZVPersonUI::lastSpokeDateChanged))
        return;
    // Who follows a chat's speakers watches the chat, not each of its members.
    for (ZVAbstractChannel *chat : listingChats())
        if (auto *ui = qobject_cast<ZVChannelUI *>(chat))
            Q_EMIT ui->memberLastSpokeDateChanged(this);
}

void ZVPersonUI::setIdentityDictionary(const QVariantMap &dictionary)
{
    setIdentity(ZVIdentityUI::createCounterpartFromDictionary(dictionary));
}

// --- row --------------------------------------------------------------------------------------

void ZVPersonUI::addObservers()
{
    // Runs on every call, also for a person already observed. The first time it comes before
    // m_observed is set, so representationChanged goes out without rowChanged, and m_colour is up
    // to date when textColor() starts to read it.
    hardRefresh();
    if (m_observed)
        return;
    m_observed = true;
    attachClassObservations(personObservations());
}

void ZVPersonUI::identityRowFieldDidChange()
{
    // While observing: observation ends with the person's invalidation.
    if (m_observed && hasClassObservations())
        updateRepresentation();
}

void ZVPersonUI::identityPrivilegesDidChange()
{
    // m_observed stays true after nilify(), so hasClassObservations() is what stops a late
    // identity notice.
    if (!m_observed || !hasClassObservations())
        return;
    computeTextColor();
    updateRepresentation();
}

void ZVPersonUI::hardRefresh()
{
    computeTextColor();
    updateRepresentation();
}

void ZVPersonUI::computeTextColor()
{
    ensureKeyHooks();
    const qint8 level = colourLevel();
    // Two levels can share a colour: going from level 1 to 2 with equal colours stores 2 but sends
    // no notice. A colour from setTextColor() stays OwnColour while it equals the level's, and
    // gives way to the level, with a notice, once they differ.
    const bool same = m_colour == level || keptColour() == levelColour(level);
    if (m_colour != OwnColour || !same)
        m_colour = level;
    if (!same)
        notifyKey(&ZVPersonUI::textColorChanged);
}

void ZVPersonUI::setTextColor(const QColor &v)
{
    ensureKeyHooks();
    if (keptColour() == v)
        return;
    // Read only while m_colour is OwnColour; when computeTextColor() goes back to a level, the
    // value left here is ignored.
    extra().textColor = v;
    m_colour = OwnColour;
    notifyKey(&ZVPersonUI::textColorChanged);
}

QColor ZVPersonUI::keptColour() const
{
    switch (m_colour) {
    case OwnColour:
        return m_extra ? m_extra->textColor : QColor();
    case NoColour:
        return QColor();
    // Levels from 0 up, and BlackColour, which levelColour() turns into black.
    default:
        return levelColour(m_colour);
    }
}

qint8 ZVPersonUI::colourLevel() const
{
    if (!identity() || !RBValueTransformer::registeredTransformer(QStringLiteral("TQKindToColorTransformer")))
        return BlackColour;
    // Clamped to 0..127 so that a privilege cannot fall on the negative markers: 300 becomes 127
    // and -5 becomes 0.
    return qint8(qBound(0, int(identity()->highestPrivilege()), int(std::numeric_limits<qint8>::max())));
}

QColor ZVPersonUI::levelColour(qint8 level)
{
    // Black until the preferences register the colour transformer.
    if (level < 0)
        return QColor(Qt::black);
    RBValueTransformer *transformer = RBValueTransformer::registeredTransformer(QStringLiteral("TQKindToColorTransformer"));
    if (!transformer)
        return QColor(Qt::black);
    const QVariant colour = transformer->transformedValue(QVariant(int(level)));
    return colour.canConvert<QColor>() ? colour.value<QColor>() : QColor(Qt::black);
}

QString ZVPersonUI::displayNickname() const
{
    const QString nick = nickname();
    // The flag is read at each call, but an observed row holds the text from its last fill, so a
    // change of the flag shows there only after updateRepresentation().
    if (identity() && ZCWindowServices::shared()->userListFlags().modes)
        return identity()->prefixablePrivileges() + nick;
    return nick;
}

void ZVPersonUI::updateRepresentation()
{
    // Set before the notices, so a listener that reads representation() at once gets a fresh row.
    m_rowDirty = true;
    announceRow();
}

void ZVPersonUI::announceRow()
{
    notifyKey(&ZVPersonUI::representationChanged);
    if (m_observed)
        Q_EMIT ZVPersonRowNotifier::shared()->rowChanged(this);
}

RBRepresentation ZVPersonUI::representation() const
{
    // Unobserved, nothing marks the row stale: made at every read.
    if (m_rowDirty || !m_observed)
        fillRepresentation();
    // The row exists here: m_rowDirty starts true and is cleared only by the two functions that
    // put a row in m_extra.
    return *m_extra->representation;
}

void ZVPersonUI::fillRepresentation() const
{
    // Cleared first, so an updateRepresentation() that arrives during the fill marks the row stale
    // again.
    m_rowDirty = false;
    const ZCWindowServices::UserListFlags flags = ZCWindowServices::shared()->userListFlags();
    std::optional<RBRepresentation> &made = extra().representation;
    if (!made) {
        made.emplace();
        made->setRepresentedObject(const_cast<ZVPersonUI *>(this));
    }
    RBRepresentation &row = *made;
    ZVAbstractIdentity *who = identity();
    row.setIcon(who ? who->statusImage() : QImage());
    // Unobserved, the colour set at the last refresh may be out of date.
    const QColor colour = m_observed ? textColor() : privilegeColour();
    // After nilify() the kept colour is NoColour, which reads as invalid and is shown as black.
    row.setColor(colour.isValid() ? colour : QColor(Qt::black));
    row.setString(displayNickname());
    QString second(QLatin1String(""));
    if (who) {
        // With both flags the line is userAtHost(), with one it is that field alone; with neither,
        // or without an identity, it stays empty.
        if (flags.user && flags.host)
            second = who->userAtHost();
        else if (flags.user)
            second = who->username();
        else if (flags.host)
            second = who->hostname();
    }
    row.setSubstring(second);
}

void ZVPersonUI::setRepresentation(const RBRepresentation &representation)
{
    std::optional<RBRepresentation> &row = extra().representation;
    row = representation;
    // The copy may carry another represented object. Clearing the stale flag lets an observed
    // person keep this row until the next updateRepresentation().
    row->setRepresentedObject(this);
    m_rowDirty = false;
    announceRow();
}

// --- actions ---------------------------------------------------------------------------------

void ZVPersonUI::query()
{
    // Uses the person's own connection, so it also works without a chat, unlike kick() and kill().
    if (auto *owner = qobject_cast<ZVConnectionUI *>(connection()))
        owner->queryNick(nickname());
}

void ZVPersonUI::whois() { ZCWindowServices::shared()->startWhois(this); }

void ZVPersonUI::kick()
{
    if (channel())
        if (auto *owner = qobject_cast<ZVConnectionUI *>(channel()->connection()))
            owner->kickNick(nickname());
}

void ZVPersonUI::kill()
{
    if (channel())
        if (auto *owner = qobject_cast<ZVConnectionUI *>(channel()->connection()))
            owner->killNick(nickname());
}

void ZVPersonUI::sendFile() { ZCWindowServices::shared()->sendFileToUsers({this}); }

void ZVPersonUI::filterAction(const QString &itemTitle)
{
    // Callers must pass the text of this same table entry, since any other title removes the
    // filter.
    if (itemTitle == ZVStringTables::localizable(QStringLiteral("IGNORE")))
        addToFilters();
    else
        removeFromFilters();
}

void ZVPersonUI::friendAction(const QString &itemTitle)
{
    if (itemTitle == QLatin1String("Add to Buddies"))
        addToFriends();
    else
        removeFromFriends();
}

void ZVPersonUI::forwardToTwin(const char *selector, const QVariantList &arguments)
{
    // The selector ends in a colon when an argument goes with it, as "sendFileAtPath:" with
    // {path}; "resetWhois" takes none.
    ZVCounterpart::callTwin(this, selector, arguments);
}

void ZVPersonUI::addToFilters() { forwardToTwin("addToFilters"); }
void ZVPersonUI::removeFromFilters() { forwardToTwin("removeFromFilters"); }
void ZVPersonUI::addToFriends() { forwardToTwin("addToFriends"); }
void ZVPersonUI::removeFromFriends() { forwardToTwin("removeFromFriends"); }
void ZVPersonUI::scheduleAuthCheckPrioritizing(bool highPriority)
{
    forwardToTwin("scheduleAuthCheckPrioritizing:", {highPriority});
}
void ZVPersonUI::resetWhois() { forwardToTwin("resetWhois"); }
void ZVPersonUI::sendFileAtPath(const QString &path) { forwardToTwin("sendFileAtPath:", {path}); }

// --- mirroring ------------------------------------------------------------------------------------

bool ZVPersonUI::shouldPropagateValueChangesForKey(const QString &key) const
{
    // The row, its colour and the other listed keys stop here; for the rest the base class
    // decides.
    return !personFrontEndKeys().contains(key) && ZVAbstractPerson::shouldPropagateValueChangesForKey(key);
}

void ZVPersonUI::nilify()
{
    // Detached first, so that what the base class clears below reaches no row callback.
    detachClassObservations();
    // Only the picture is dropped from the details; the text fields are left.
    if (m_extra && m_extra->details)
        m_extra->details->image = QImage();
    m_colour = NoColour;
    m_lastSpokeDate = QDateTime();
    ZVAbstractPerson::nilify();
}
