/*
 * Owns the list of saved groups, writes it to disk when it changes and keeps the current group in
 * step with the chats on screen. awakeFromNib() has to run before restoreGroupFromDisk(), which
 * looks for the last run's group in the loaded list. Groups enter the list through adopt(), which
 * ties their own changes to a save. Groups made only to store or bring back an unsaved arrangement
 * stay out of the list and are deleted after use.
 */
#include "gui/core/controllers/ZVGroupController.h"

#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVGroup.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <memory>

Q_LOGGING_CATEGORY(lcGroups, "zerovan.gui.groups")

namespace {

const QString kGroupID = QStringLiteral("groupID");
const QString kTmpGroup = QStringLiteral("tmpGroup");
// "Misc.zvrData" holds one identifier.
constexpr qint64 kMiscLimit = 4096;

QSet<ZVChannelUI *> displayedSet()
{
    QSet<ZVChannelUI *> out;
    for (QObject *object : ZCWindowServices::shared()->displayedChannels())
        if (auto *chat = qobject_cast<ZVChannelUI *>(object))
            out.insert(chat);
    return out;
}

QSet<ZVChannelUI *> setOf(const ZVGroup *group)
{
    const QList<ZVChannelUI *> chats = group->displayedChannels();
    return QSet<ZVChannelUI *>(chats.cbegin(), chats.cend());
}

// The groups an archive holds (owned by the caller); what else it made goes.
QList<ZVGroup *> takeGroups(RBKeyedUnarchiver &unarchiver)
{
    // Only groups at the root of the archive are handed over. Other decoded objects, including a
    // group nested deeper, are deleted here, since nobody else would free them.
    const QList<ZVGroup *> groups = unarchiver.rootObjectsOfClass<ZVGroup>();
    for (RBCoding *made : unarchiver.decodedObjects()) {
        auto *group = dynamic_cast<ZVGroup *>(made);
        if (!group || !groups.contains(group))
            delete made;
    }
    return groups;
}

} // namespace

ZVGroupController::ZVGroupController() = default;

// The list is emptied before the groups are deleted, so code reached from their destruction sees
// no dangling entries. Deleting a group also takes it out of this object's children, so it is not
// deleted a second time.
ZVGroupController::~ZVGroupController() { qDeleteAll(std::exchange(m_groups, {})); }

ZVGroupController *ZVGroupController::shared() { return sharedInstance<ZVGroupController>(); }

QString ZVGroupController::groupsPath() { return ZVStyleExtensions::resourcePath(QStringLiteral("Groups.zvrData")); }

QString ZVGroupController::miscPath() { return ZVStyleExtensions::resourcePath(QStringLiteral("Misc.zvrData")); }

void ZVGroupController::awakeFromNib()
{
    // Unique connections keep a second call from doubling the handlers. The list is loaded last
    // and calls followArrangement() itself, so it need not wait for the next change of the
    // displayed chats.
    connect(ZCController::shared(), &ZCController::displayedChannelsChanged, this,
            &ZVGroupController::followArrangement, Qt::UniqueConnection);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ZVGroupController::saveGroupsToDisk, Qt::UniqueConnection);
    loadGroupsFromDisk();
}

void ZVGroupController::adopt(ZVGroup *group)
{
    // setGroups() adopts groups that were listed before as well; the unique connections below keep
    // one change from saving twice.
    group->setParent(this);
    // A new key combination or name is kept at once.
    connect(group, &RBShortcut::plistChanged, this, &ZVGroupController::saveGroupsList, Qt::UniqueConnection);
    connect(group, &ZVGroup::identifierChanged, this, &ZVGroupController::saveGroupsList, Qt::UniqueConnection);
}

void ZVGroupController::loadGroupsFromDisk()
{
    if (!QFile::exists(groupsPath()))
        return;
    RBKeyedUnarchiver unarchiver;
    if (!unarchiver.decodeFile(groupsPath())) {
        qCWarning(lcGroups) << "groups not read:" << unarchiver.error();
        return;
    }
    // Decoding registered each group's hot key.
    const QList<ZVGroup *> groups = takeGroups(unarchiver);
    // The old groups go only after the archive has been decoded, so an unreadable file leaves the
    // list as it was. m_currentGroup is a QPointer and turns null by itself if its group is
    // deleted here; followArrangement() then chooses from the new list.
    qDeleteAll(std::exchange(m_groups, {}));
    for (ZVGroup *group : groups) {
        adopt(group);
        m_groups.append(group);
    }
    emit groupsChanged();
    followArrangement();
}

bool ZVGroupController::saveGroupsList()
{
    // The archive keeps the order of the list, which matters after loading: followArrangement()
    // takes the first match.
    QVariantList root;
    for (ZVGroup *group : std::as_const(m_groups))
        root.append(QVariant::fromValue<RBCoding *>(group));
    QString error;
    const bool saved = RBKeyedArchiver::archiveToFile(root, groupsPath(), nullptr, &error);
    if (!saved)
        qCWarning(lcGroups) << "groups not saved:" << error;
    return saved;
}

void ZVGroupController::saveGroupsToDisk()
{
    const bool saved = saveGroupsList();
    qCInfo(lcGroups).noquote() << QStringLiteral("Groups saved: %1").arg(saved ? 1 : 0);
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Only one of the two settings may remain. restoreGroupFromDisk() tries "groupID" first, so an
    // old value left there would win over a newer "tmpGroup".
    if (m_currentGroup) {
        defaults->setValue(kGroupID, m_currentGroup->UUID());
        defaults->removeValue(kTmpGroup);
    } else {
        // This group exists only to be archived and is freed at the end of the block.
        std::unique_ptr<ZVGroup> arrangement(ZVGroup::groupForCurrentChannels());
        defaults->setValue(kTmpGroup, RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(arrangement.get())));
        defaults->removeValue(kGroupID);
    }
    defaults->synchronize();
}

void ZVGroupController::restoreGroupFromDisk()
{
    // The agent's request is looked for on each call, ahead of the m_restored test, so it works
    // for later links too.
    QFile misc(miscPath());
    if (misc.exists()) {
        QString identifier;
        if (misc.open(QIODevice::ReadOnly))
            identifier = QString::fromUtf8(misc.read(kMiscLimit)).trimmed();
        misc.close();
        // Read once, whatever it names.
        QFile::remove(miscPath());
        // A request for a chat also uses up the one restore, so the next link does not bring back
        // the old arrangement over it.
        m_restored = true;
        if (!identifier.isEmpty())
            ZCController::shared()->makeViewVisible(identifier);
        return;
    }
    // A new link keeps the arrangement the user has now.
    if (std::exchange(m_restored, true))
        return;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const QString groupID = defaults->value(kGroupID).toString();
    if (!groupID.isEmpty()) {
        ZVGroup *found = nullptr;
        for (ZVGroup *group : std::as_const(m_groups))
            if (group->UUID() == groupID)
                found = group;
        // A "groupID" whose group is no longer listed falls through to "tmpGroup".
        if (found) {
            doSelectGroup(found);
            return;
        }
    }
    const QByteArray archive = defaults->dataValue(kTmpGroup);
    if (archive.isEmpty())
        return;
    RBKeyedUnarchiver unarchiver;
    if (!unarchiver.decodeData(archive)) {
        qCWarning(lcGroups) << "last arrangement not read:" << unarchiver.error();
        return;
    }
    // These groups are temporary. doSelectGroup() makes only a listed group current, so
    // m_currentGroup does not point at one of them when they are deleted below.
    const QList<ZVGroup *> decoded = takeGroups(unarchiver);
    if (!decoded.isEmpty())
        doSelectGroup(decoded.first());
    qDeleteAll(decoded);
}

void ZVGroupController::doSelectGroup(ZVGroup *group)
{
    if (!group)
        return;
    QList<QObject *> chats;
    for (ZVChannelUI *chat : group->displayedChannels())
        chats.append(chat);
    // The displayed chats are set before the selection, so the selected chat is already among
    // those shown when it is chosen.
    ZCWindowServices::shared()->setDisplayedChannels(chats);
    ZCWindowServices::shared()->setSelectedChannel(group->selectedChannel());
    // The selected chat counts here, unlike in followArrangement(). With two groups that both show
    // #a and #b but select different chats, picking the second makes the second current. A
    // temporary group from the last run is matched to a listed one by isEqual().
    for (ZVGroup *listed : std::as_const(m_groups))
        if (listed == group || listed->isEqual(group)) {
            setCurrentGroup(listed);
            break;
        }
}

void ZVGroupController::selectGroup(const QComboBox *sender)
{
    if (!sender || sender->currentIndex() < 0)
        return;
    // The item's data is compared, not its row, so the box may hold further items or another
    // order; an unknown UUID changes nothing.
    const QString uuid = sender->currentData().toString();
    for (ZVGroup *group : std::as_const(m_groups))
        if (group->UUID() == uuid) {
            doSelectGroup(group);
            return;
        }
}

void ZVGroupController::explainGroups() { ZCWindowServices::shared()->showPreferencesPane(QStringLiteral("Groups")); }

void ZVGroupController::makeNewGroup()
{
    if (displayedSet().isEmpty())
        return;
    ZVGroup *group = ZVGroup::groupForCurrentChannels();
    adopt(group);
    m_groups.append(group);
    // The list is announced before the current group, so a listener can find the new group in it
    // when currentGroupChanged arrives.
    emit groupsChanged();
    setCurrentGroup(group);
    saveGroupsList();
}

void ZVGroupController::setGroups(const QList<ZVGroup *> &groups)
{
    // Groups in both lists survive. From A, B to B, C, B, null the result is B, C, and A is
    // deleted. deleteLater() keeps A valid while the signals below run, for listeners that still
    // hold it.
    for (ZVGroup *old : std::as_const(m_groups))
        if (!groups.contains(old))
            old->deleteLater();
    m_groups.clear();
    for (ZVGroup *group : groups) {
        if (!group || m_groups.contains(group))
            continue;
        adopt(group);
        m_groups.append(group);
    }
    emit groupsChanged();
    if (m_currentGroup && !m_groups.contains(m_currentGroup))
        setCurrentGroup(nullptr);
    saveGroupsList();
}

void ZVGroupController::removeGroup(ZVGroup *group)
{
    // The removal is done on a copy, because setGroups() compares the new list with m_groups to
    // find which groups to delete.
    QList<ZVGroup *> rest = m_groups;
    rest.removeAll(group);
    setGroups(rest);
}

void ZVGroupController::setCurrentGroup(ZVGroup *group)
{
    if (m_currentGroup == group)
        return;
    m_currentGroup = group;
    emit currentGroupChanged();
}

void ZVGroupController::followArrangement()
{
    const QSet<ZVChannelUI *> shown = displayedSet();
    ZVGroup *match = nullptr;
    // Only the set of chats is compared, not the selection, and the first match wins. Without a
    // match the current group becomes null, which makes saveGroupsToDisk() store the arrangement
    // itself.
    for (ZVGroup *group : std::as_const(m_groups))
        if (setOf(group) == shown) {
            match = group;
            break;
        }
    setCurrentGroup(match);
}
