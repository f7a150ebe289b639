#include "gui/core/controllers/ZCWindowServices.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QMenu>

namespace {

QPointer<ZCWindowServices> s_installed;

} // namespace

ZCWindowServices::ZCWindowServices(QObject *parent) : QObject(parent) {}

ZCWindowServices::~ZCWindowServices() = default;

ZCWindowServices *ZCWindowServices::shared()
{
    // Made on the first call even when services are installed, and not deleted, so a pointer to it
    // stays good. Recorded calls and user list flags live in each object; nothing here copies them
    // when services are installed or removed.
    static ZCWindowServices *standIn = new ZCWindowServices();
    return s_installed ? s_installed.data() : standIn;
}

void ZCWindowServices::setShared(ZCWindowServices *services) { s_installed = services; }

QString ZCWindowServices::identify(const QObject *object)
{
    // The dash keeps the argument's place in the line: setListing(nullptr, true) is recorded as
    // "setListing - 1".
    if (!object)
        return QStringLiteral("-");
    // Mirrored objects are named by their own description; other objects only by class, so two of
    // the same class look alike in the record.
    if (const auto *ipc = qobject_cast<const ZVAbstractIPC *>(object))
        return ipc->description();
    return QString::fromLatin1(object->metaObject()->className());
}

void ZCWindowServices::record(const QString &operation, const QStringList &arguments)
{
    // Without arguments the operation stands alone, with no trailing space, as for
    // sendFileToUsers() with an empty list.
    m_calls.append(arguments.isEmpty() ? operation : operation + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
}

QObject *ZCWindowServices::selectedChannel() const { return ZCController::shared()->selectedChannel(); }

QList<QObject *> ZCWindowServices::displayedChannels() const
{
    QList<QObject *> out;
    // Copied one by one because a list of ZVChannelUI pointers does not convert to a list of
    // QObject pointers, though each pointer does.
    for (ZVChannelUI *chat : ZCController::shared()->displayedChannels())
        out.append(chat);
    return out;
}

void ZCWindowServices::setSelectedChannel(QObject *chat) { ZCController::shared()->setSelectedChannel(chat); }

void ZCWindowServices::setDisplayedChannels(const QList<QObject *> &chats)
{
    ZCController::shared()->setDisplayedChannels(chats);
}

void ZCWindowServices::startWhois(ZVAbstractPerson *person) { record(QStringLiteral("startWhois"), {identify(person)}); }

void ZCWindowServices::sendFileToUsers(const QList<ZVAbstractPerson *> &people)
{
    QStringList ids;
    for (ZVAbstractPerson *person : people)
        ids.append(identify(person));
    record(QStringLiteral("sendFileToUsers"), ids);
}

void ZCWindowServices::selectChat(ZVAbstractChannel *chat)
{
    // Recorded before the controller acts, so calls that the selection itself sets off come after
    // this line.
    record(QStringLiteral("selectChat"), {identify(chat)});
    ZCChannelController::shared()->makeTableViewSelectObject(chat);
}

void ZCWindowServices::orderFrontChat(ZVAbstractChannel *chat)
{
    record(QStringLiteral("orderFrontChat"), {identify(chat)});
}

int ZCWindowServices::selectedRowCount() const { return int(ZCChannelController::shared()->selectedObjects().size()); }

QList<int> ZCWindowServices::indexPathOfObject(QObject *object) const
{
    return ZCChannelController::shared()->indexPathOfObject(object);
}

void ZCWindowServices::selectIndexPath(const QList<int> &path)
{
    // The path {2, 0} is recorded as "selectIndexPath 2.0", the first chat under the third
    // connection row.
    QStringList parts;
    for (int index : path)
        parts.append(QString::number(index));
    record(QStringLiteral("selectIndexPath"), {parts.join(QLatin1Char('.'))});
    ZCChannelController::shared()->selectIndexPath(path);
}

QList<QAction *> ZCWindowServices::defaultChannelContextItems(ZVAbstractChannel *chat)
{
    record(QStringLiteral("defaultChannelContextItems"), {identify(chat)});
    // With no items made, the caller has nothing to take ownership of.
    return {};
}

QList<QAction *> ZCWindowServices::defaultConsoleContextItems(ZVAbstractChannel *console)
{
    record(QStringLiteral("defaultConsoleContextItems"), {identify(console)});
    return {};
}

std::unique_ptr<QMenu> ZCWindowServices::menuWithItems(const QList<QAction *> &items)
{
    auto menu = std::make_unique<QMenu>();
    for (QAction *item : items) {
        // QMenu::addAction() does not take ownership of an existing action, so each item is given
        // the menu as parent and dies with it. The items must not be null, and callers must not
        // delete the menu's items' memory again after the menu has gone.
        item->setParent(menu.get());
        menu->addAction(item);
    }
    return menu;
}

void ZCWindowServices::setListing(ZVAbstractConnection *connection, bool listing)
{
    record(QStringLiteral("setListing"), {identify(connection), listing ? QStringLiteral("1") : QStringLiteral("0")});
}

void ZCWindowServices::fetchConnectionList(ZVAbstractConnection *connection)
{
    record(QStringLiteral("fetchConnectionList"), {identify(connection)});
}

void ZCWindowServices::updateList(ZVAbstractConnection *connection, const QVariantList &channels)
{
    // Only the number of channels is noted, not their contents.
    record(QStringLiteral("updateList"), {identify(connection), QString::number(channels.size())});
}

void ZCWindowServices::inspect(QObject *object) { record(QStringLiteral("inspect"), {identify(object)}); }

void ZCWindowServices::inspectorPickIdentity(ZVAbstractSelfIdentity *identity)
{
    record(QStringLiteral("inspectorPickIdentity"), {identify(identity)});
}

void ZCWindowServices::showPreferencesPane(const QString &label)
{
    record(QStringLiteral("showPreferencesPane"), {label});
    // The window opens on the pane once the windows layer can build it.
    ZVPreferencesController::shared()->selectPaneWithIdentifier(label);
}

void ZCWindowServices::openEditor(const QString &editor, QObject *object)
{
    record(QStringLiteral("openEditor"), {editor, identify(object)});
}

// No editor opens in this base class, so none is ever editing an object.
QObject *ZCWindowServices::editedObject(const QString &) const { return nullptr; }

void ZCWindowServices::openLogLine(const QString &uniqueIdentifier)
{
    record(QStringLiteral("openLogLine"), {uniqueIdentifier});
}

void ZCWindowServices::showBuddyCard(QObject *buddy)
{
    record(QStringLiteral("showBuddyCard"), {identify(buddy)});
}
