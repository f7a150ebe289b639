/*
 * Captures which chats the main window shows and which one is selected, and keeps them as
 * identifiers instead of pointers. Reading them back looks each identifier up in the directory
 * again, so a chat that no longer exists drops out of the result while its identifier stays
 * stored. Firing the hot key hands the group to the group controller, which changes the window.
 * Encoding and decoding use the same key names, which must change together.
 */
#include "gui/core/controllers/ZVGroup.h"

#include "core/model/mirroring/ZVDirectory.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVGroupController.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QSet>
#include <QUuid>

RB_CODING_CLASS(ZVGroup);

namespace {

ZVChannelUI *chatWithID(const QString &id)
{
    if (id.isEmpty())
        return nullptr;
    return qobject_cast<ZVChannelUI *>(ZVDirectory::sharedInstance()->objectWithID(id));
}

QStringList stringList(const QVariant &value)
{
    // Entries that are not strings are dropped, not converted: "a", 5, "b" gives "a", "b".
    QStringList out;
    for (const QVariant &entry : value.toList())
        if (entry.typeId() == QMetaType::QString)
            out.append(entry.toString());
    return out;
}

} // namespace

ZVGroup::ZVGroup(QObject *parent)
    : RBShortcut(parent), m_UUID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

ZVGroup *ZVGroup::groupForCurrentChannels()
{
    auto *group = new ZVGroup;
    QList<ZVChannelUI *> displayed;
    for (QObject *object : ZCWindowServices::shared()->displayedChannels())
        if (auto *chat = qobject_cast<ZVChannelUI *>(object))
            displayed.append(chat);
    group->setSelectedChannel(qobject_cast<ZVChannelUI *>(ZCWindowServices::shared()->selectedChannel()));
    group->setDisplayedChannels(displayed);
    QStringList names;
    for (ZVChannelUI *chat : displayed)
        names.append(chat->mainName());
    // The name is set before the group controller connects to identifierChanged, so naming a new
    // group causes no save of its own.
    group->setIdentifier(names.join(QLatin1String(", ")));
    return group;
}

void ZVGroup::setIdentifier(const QString &identifier)
{
    // The group controller saves the list on identifierChanged, so an unchanged name must not emit
    // it.
    if (identifier == m_identifier)
        return;
    m_identifier = identifier;
    emit identifierChanged();
}

ZVChannelUI *ZVGroup::selectedChannel() const { return chatWithID(m_selectedChannelID); }

void ZVGroup::setSelectedChannel(ZVAbstractChannel *chat)
{
    // description() must give the same string that the directory accepts in objectWithID(), or
    // selectedChannel() finds nothing later.
    m_selectedChannelID = chat ? chat->description() : QString();
}

QList<ZVChannelUI *> ZVGroup::displayedChannels() const
{
    QList<ZVChannelUI *> out;
    for (const QString &id : m_displayedChannelsIDs)
        if (ZVChannelUI *chat = chatWithID(id))
            out.append(chat);
    return out;
}

void ZVGroup::setDisplayedChannels(const QList<ZVChannelUI *> &chats)
{
    m_displayedChannelsIDs.clear();
    for (ZVChannelUI *chat : chats)
        if (chat)
            m_displayedChannelsIDs.append(chat->description());
}

void ZVGroup::fire()
{
    ZVGroupController::shared()->doSelectGroup(this);
    ZCController::shared()->bringToFront();
}

bool ZVGroup::isEqual(const ZVGroup *other) const
{
    if (!other)
        return false;
    const QList<ZVChannelUI *> mine = displayedChannels();
    const QList<ZVChannelUI *> theirs = other->displayedChannels();
    // Compared as sets, so the order on screen does not count: #a, #b equals #b, #a if the
    // selected chat is the same.
    return QSet<ZVChannelUI *>(mine.cbegin(), mine.cend()) == QSet<ZVChannelUI *>(theirs.cbegin(), theirs.cend())
        && selectedChannel() == other->selectedChannel();
}

QString ZVGroup::description() const
{
    QStringList names;
    for (ZVChannelUI *chat : displayedChannels())
        names.append(chat->name());
    ZVChannelUI *selected = selectedChannel();
    // Both values go in with one arg() call, so a "%2" inside a chat's name is not taken for the
    // second place.
    return QStringLiteral("[%1] %2").arg(names.join(QLatin1String(", ")), selected ? selected->name() : QString());
}

void ZVGroup::encodeWithCoder(RBCoder &coder) const
{
    RBShortcut::encodeWithCoder(coder);
    coder.encodeValue(m_UUID, QStringLiteral("UUID"));
    coder.encodeValue(m_identifier, QStringLiteral("identifier"));
    if (!m_selectedChannelID.isEmpty())
        coder.encodeValue(m_selectedChannelID, QStringLiteral("selectedChannelID"));
    coder.encodeValue(QVariant(m_displayedChannelsIDs), QStringLiteral("displayedChannelsIDs"));
}

void ZVGroup::initWithCoder(RBCoder &coder)
{
    RBShortcut::initWithCoder(coder);
    if (coder.containsValue(QStringLiteral("UUID"))) {
        const QString uuid = coder.decodeString(QStringLiteral("UUID"));
        // Without a stored UUID the one made by the constructor stays, so the group can still be
        // found by UUID.
        if (!uuid.isEmpty())
            m_UUID = uuid;
    }
    setIdentifier(coder.decodeString(QStringLiteral("identifier")));
    m_selectedChannelID = coder.decodeString(QStringLiteral("selectedChannelID"));
    m_displayedChannelsIDs = stringList(coder.decodeValue(QStringLiteral("displayedChannelsIDs")));
}
