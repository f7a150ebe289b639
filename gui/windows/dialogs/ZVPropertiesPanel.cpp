/*
 * Chooses which panes the floating inspector shows and keeps them bound to the selected chat. A
 * selection change from ZCController enters selectionDidChange(), which first binds the widgets of
 * ZVInspectorPanes to the new chat and connection and then asks loadSet() for the matching set.
 * loadSet() hands the panel the maps built by paneSet(), but only when the mode differs, so moving
 * between two channels changes the bindings and leaves the panes in place. The pane widgets belong
 * to m_panes and are merely lent to RBInspector, which must release them before they are deleted.
 * Identity changes run separately through pickIdentity(), which works on the selected chat's
 * connection.
 */
#include "gui/windows/dialogs/ZVPropertiesPanel.h"

#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/drawing/RBThemeIcons.h"
#include "core/interface/windows/RBAlert.h"
#include "core/interface/windows/RBPanelWithPanes.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/windows/dialogs/ZVNewConnectionEditor.h"
#include "gui/windows/dialogs/ZVPrompter.h"
#include "gui/windows/dialogs/ZVPropertiesPanelForms.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>

namespace {

// The user default behind the notice's suppression box; pickIdentity() both reads and writes it.
const QString kSuppressIdentityDialog = QStringLiteral("SuppressIdentityDialog");

// The desktop theme's icon, else the style's own.
QIcon platformIcon(const char *themeName, QStyle::StandardPixmap fallback)
{
    // The theme has to be set up before fromTheme() looks in it. The style's icon is the fallback,
    // and it needs an application object, so without one the icon stays null.
    RBThemeIcons::ensureIconTheme();
    QIcon icon = QIcon::fromTheme(QLatin1String(themeName));
    if (icon.isNull() && qApp)
        icon = qApp->style()->standardIcon(fallback);
    return icon;
}

QImage canvas()
{
    // A new QImage holds undefined pixels, so the fill is needed before the drawers paint on parts
    // of it; otherwise the background would show random content.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The application's "Highlights" (a marker pen's stroke over a line) and
// "Channel" (a number sign) images.
void registerImages()
{
    // The initialiser of a static local runs once in the process, so making another controller
    // does not register the drawers again.
    static const bool done = [] {
        RBKitImages::registerDrawer(QStringLiteral("Highlights"), [] {
            QImage image = canvas();
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xff, 0xd8, 0x3a));
            painter.drawRoundedRect(QRectF(3, 11, 26, 10), 3, 3);
            painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 2.5, Qt::SolidLine, Qt::RoundCap));
            // The line lies at half the height of the band: the rectangle covers y 11 to 21, and
            // the line is drawn at 16.
            painter.drawLine(QPointF(6, 16), QPointF(26, 16));
            return image;
        });
        RBKitImages::registerDrawer(QStringLiteral("Channel"), [] {
            QImage image = canvas();
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0x3a, 0x7b, 0xd5), 3, Qt::SolidLine, Qt::RoundCap));
            // Two slanted strokes, each leaning 3 pixels to the left on the way down, are crossed
            // by the two level ones that follow.
            painter.drawLine(QPointF(13, 5), QPointF(10, 27));
            painter.drawLine(QPointF(22, 5), QPointF(19, 27));
            painter.drawLine(QPointF(6, 12), QPointF(27, 12));
            painter.drawLine(QPointF(5, 20), QPointF(26, 20));
            return image;
        });
        return true;
    }();
    Q_UNUSED(done);
}

QVariantMap pane(QWidget *view, const QString &title, bool expanded, const QVariant &icon = QVariant())
{
    // The panel receives each pane as a map. The view goes in as a bare QWidget pointer, so the
    // map neither owns it nor keeps it alive.
    QVariantMap map{{RBInspectorViewKey, QVariant::fromValue(view)},
                    {RBInspectorTitleKey, title},
                    {RBInspectorExpandedKey, expanded}};
    // The default argument is an invalid QVariant, and then the image key is left out altogether;
    // the leading pane of each set is built this way.
    if (icon.isValid())
        map.insert(RBInspectorImageKey, icon);
    return map;
}

} // namespace

ZVInspectorController::ZVInspectorController()
    : RBNibLoadedSharedObject(staticMetaObject), m_panes(std::make_unique<ZVInspectorPanes>())
{
    // The images must be registered before the first paneSet() call, which asks for them by name;
    // inspectNothing() below already leads there.
    registerImages();
    connect(m_panes.get(), &ZVInspectorPanes::banlistRequested, this, &ZVInspectorController::showBanlist);
    connect(m_panes.get(), &ZVInspectorPanes::proxyRequested, this, &ZVInspectorController::showProxy);
    connect(m_panes.get(), &ZVInspectorPanes::identityButtonClicked, this,
            [this] { identityAction(m_panes->identityButton); });
    // The menu lives only until the constructor ends. That is enough, because the pop-ups copy its
    // texts and numbers and keep no pointer to its actions.
    const std::unique_ptr<QMenu> encodings(ZVNewConnectionEditor::encodingsMenu());
    setEncodingsMenu(encodings.get());
    // The mode is still NoSet here, so this does load a set and the panel has content before any
    // chat is looked at.
    inspectNothing();
    // A chat page's "showInspector".
    connect(ZVPageRequests::shared(), &ZVPageRequests::inspectorRequested, this, &ZVInspectorController::show);
    ZCController *hub = ZCController::shared();
    connect(hub, &ZCController::selectedChannelChanged, this,
            [this](ZVChannelUI *, ZVChannelUI *chat) { selectionDidChange(chat); });
    // The signal reports later changes only, so the selection that already exists is applied by
    // hand.
    selectionDidChange(hub->selectedChannel());
}

// Members are destroyed after this body has run, so the pane views still exist here.
// ZVInspectorPanes deletes them right afterwards, and a panel that still held them would be left
// with deleted widgets.
ZVInspectorController::~ZVInspectorController()
{
    // The panel may still hold the views: take them out before they go.
    if (RBInspector *panel = qobject_cast<RBInspector *>(
            RBSharedObjectController::instanceForClassName(QLatin1StringView(RBInspector::staticMetaObject.className())));
        panel && panel->outlineView())
        panel->outlineView()->releaseContentViews();
}

ZVInspectorController *ZVInspectorController::sharedInstance()
{
    return qobject_cast<ZVInspectorController *>(
        RBSharedObjectController::instanceForClassName(QLatin1StringView(staticMetaObject.className())));
}

void ZVInspectorController::install()
{
    ZVWindowServices *services = ZVWindowServices::installed();
    // The handlers look the instance up at each call instead of capturing it, so a request that
    // comes when none is registered does nothing.
    services->onInspect = [](QObject *object) {
        if (ZVInspectorController *inspector = sharedInstance())
            inspector->inspect(object);
    };
    services->onInspectorPickIdentity = [](ZVAbstractSelfIdentity *identity) {
        if (ZVInspectorController *inspector = sharedInstance())
            inspector->pickIdentity(identity);
    };
    if (!sharedInstance())
        new ZVInspectorController; // lives as long as the program
}

RBInspector *ZVInspectorController::inspector() const { return ::sharedInstance<RBInspector>(); }

void ZVInspectorController::setMode(int mode)
{
    // Unchanged values return early, so modeChanged is emitted for real changes alone. This setter
    // does not touch the panel; loadSet() is what pairs a mode with its panes.
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void ZVInspectorController::setChannelStuffVisible(bool visible)
{
    if (m_channelStuffVisible == visible)
        return;
    m_channelStuffVisible = visible;
    emit channelStuffVisibleChanged();
}

void ZVInspectorController::setEncodingsMenu(QMenu *menu) { m_panes->setEncodingsMenu(menu); }

// Builds new maps at each call around the same lasting widgets. The order of the list is the order
// in the panel and does not follow the members' numbers: in the connection set connectionI comes
// second and connection2 stands before connection1.
QVariantList ZVInspectorController::paneSet(int mode) const
{
    const ZVInspectorPanes &p = *m_panes;
    const QVariant info = platformIcon("dialog-information", QStyle::SP_MessageBoxInformation);
    const QVariant network = platformIcon("network-workgroup", QStyle::SP_DriveNetIcon);
    const QVariant general = platformIcon("preferences-system", QStyle::SP_FileDialogDetailedView);
    const QVariant advanced = platformIcon("preferences-other", QStyle::SP_FileDialogContentsView);
    const QVariant highlights = RBKitImages::imageNamed(QStringLiteral("Highlights"));
    const QVariant channel = RBKitImages::imageNamed(QStringLiteral("Channel"));
    switch (mode) {
    case NothingSet:
        return {pane(p.inspectNothing, QString(), true)};
    case QuerySet:
        // The trailing blanks keep each set's expansion apart from the
        // panes of the same name in the other sets.
        return {pane(p.query0, QStringLiteral("Query"), true),
                pane(p.query1, QStringLiteral("Advanced  "), true, advanced)};
    case ChannelSet:
        return {pane(p.channel0, QStringLiteral("Channel"), true),
                pane(p.channel1, QStringLiteral("Topic"), true, info),
                pane(p.channel2, QStringLiteral("Automatic Execution"), false, network),
                pane(p.channel3, QStringLiteral("Highlights"), false, highlights),
                pane(p.channel4, QStringLiteral("Modes"), false, general),
                pane(p.channel5, QStringLiteral("Advanced"), false, advanced)};
    case ConnectionSet:
        return {pane(p.connection0, QStringLiteral("Connection"), true),
                pane(p.connectionI, QStringLiteral("General"), true, info),
                pane(p.connection2, QStringLiteral("Channels"), true, channel),
                pane(p.connection1, QStringLiteral("Automatic Execution "), false, network),
                pane(p.connection3, QStringLiteral("Highlights "), false, highlights),
                pane(p.connection4, QStringLiteral("Modes "), false, general),
                pane(p.connection5, QStringLiteral("Advanced "), false, advanced)};
    default:
        // NoSet and numbers outside the enum give no panes at all, unlike NothingSet, which gives
        // one blank pane.
        return {};
    }
}

void ZVInspectorController::loadSet(int mode)
{
    // Reloading the same set would replace panes that already show the right data, since the
    // bindings are switched elsewhere, in bindTo().
    if (m_mode == mode)
        return;
    setMode(mode);
    if (RBInspector *panel = inspector())
        panel->loadPanes(paneSet(mode));
}

void ZVInspectorController::show()
{
    if (RBInspector *panel = inspector())
        panel->show();
}

void ZVInspectorController::toggle()
{
    if (RBInspector *panel = inspector())
        panel->toggle();
}

void ZVInspectorController::inspectNothing() { loadSet(NothingSet); }
void ZVInspectorController::inspectConnection() { loadSet(ConnectionSet); }
void ZVInspectorController::inspectChannel() { loadSet(ChannelSet); }
void ZVInspectorController::inspectQuery() { loadSet(QuerySet); }

void ZVInspectorController::inspect(QObject *object)
{
    // A chat is replaced by its main target, so a console, whose target is the connection, takes
    // the same branch as the connection itself. An object that is neither connection nor chat
    // leaves the set as it is, and the panel is still shown.
    QObject *target = object;
    if (auto *chat = qobject_cast<ZVChannelUI *>(object))
        target = chat->mainTarget();
    if (auto *connection = qobject_cast<ZVAbstractConnection *>(target)) {
        // Only the connection is exchanged; the chat that is bound stays. The test avoids
        // rebuilding all bindings when the connection is already the one shown.
        if (m_panes->connection() != connection)
            m_panes->bindTo(m_panes->chat(), connection);
        inspectConnection();
    } else if (auto *chat = qobject_cast<ZVAbstractChannel *>(target)) {
        if (chat->isQuery())
            inspectQuery();
        else
            inspectChannel();
    }
    show();
}

void ZVInspectorController::selectionDidChange(ZVChannelUI *chat)
{
    // True for a console as well, since any selected chat counts, whichever set is loaded below.
    setChannelStuffVisible(chat != nullptr);
    QObject *target = chat ? chat->mainTarget() : nullptr;
    auto *connection = qobject_cast<ZVAbstractConnection *>(target);
    // Bound before the set is chosen, so the panes come up with the new values. A console passes
    // null as the chat, which disables the chat controls, but still passes its connection. With no
    // selection both are null.
    m_panes->bindTo(connection ? nullptr : chat, chat ? chat->connection() : nullptr);
    if (connection)
        inspectConnection();
    else if (chat && chat->isQuery())
        inspectQuery();
    else if (chat)
        inspectChannel();
    else
        inspectNothing();
}

void ZVInspectorController::showBanlist()
{
    ZVChannelUI *chat = ZCController::shared()->selectedChannel();
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVBanlistController"), chat);
}

void ZVInspectorController::showProxy()
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVProxyEditor"),
                                           connections ? connections->selectedConnection() : nullptr);
}

void ZVInspectorController::identityAction(QAbstractButton *sender)
{
    ZCIdentityController *identities = ZVUIGlobals::identityController();
    QMenu *menu = identities ? identities->identityPicker() : nullptr;
    if (!menu || !sender)
        return;
    // The menu's corner is put at the button's lower left: for a button 24 pixels high it opens 24
    // pixels below the top edge. popup() returns at once, so the choice is not known here.
    menu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

// Gives the selected chat's connection a new identity and, where the change has to wait for the
// next connection, tells the user so. Outside the connection set, or without an identity or a
// connection, nothing happens.
void ZVInspectorController::pickIdentity(ZVAbstractSelfIdentity *identity)
{
    if (m_mode != ConnectionSet || !identity)
        return;
    ZVChannelUI *chat = ZCController::shared()->selectedChannel();
    ZVAbstractConnection *connection = chat ? chat->connection() : nullptr;
    if (!connection)
        return;
    // The identity in force is the one waiting for the next connection, if there is one, else the
    // current one. It has to be read before the setters below change it.
    const ZVAbstractSelfIdentity *previous =
        connection->nextIdentity() ? connection->nextIdentity() : connection->currentIdentity();
    // Copied as text now, so that the comparison further down does not depend on what the pointer
    // refers to once the identity has been replaced.
    const QString previousID = previous ? previous->description() : QString();
    const QString pickedID = identity->description();
    const QVariantMap dictionary = identity->dictionary();

    // Directed, so that both changes travel to the agent.
    connection->startDirectingKVOCommunication();
    connection->setNextIdentityDictionary(dictionary);
    const bool disconnected = connection->status() == ZVStatusDisconnected;
    // With no session running there is nothing to wait for, so the current identity changes
    // together with the next one.
    if (disconnected)
        connection->setCurrentIdentityDictionary(dictionary);
    // Ends what startDirectingKVOCommunication() began, on the single path between them. It comes
    // before the alert, so directing is not left on while the modal question waits for the user.
    connection->stopDirectingKVOCommunication();

    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // No notice when it was turned off, when the change already took effect because the connection
    // is down, or when the same identity was picked again. In the last case the dictionary has
    // still been set.
    if (defaults->boolValue(kSuppressIdentityDialog) || disconnected || pickedID == previousID)
        return;
    const ZVAbstractServer *server = connection->server();
    const ZVAbstractNetwork *network = server ? server->network() : nullptr;
    RBAlert alert;
    alert.style = RBAlert::Style::Informational;
    alert.messageText = QStringLiteral("You have switched identities");
    alert.informativeText = QStringLiteral("Your preferred identity for connection \"%1\" has changed. This will "
                                           "take effect next time you connect.")
                                .arg(network ? network->name() : QString());
    alert.buttons = {QStringLiteral("OK")};
    alert.showsSuppressionButton = true;
    const ZVPrompter::AlertAnswer answer = ZVPrompter::ask(alert);
    // Reached only while the default is off, so an unticked box stores false again and a ticked
    // one silences the later notices.
    defaults->setValue(kSuppressIdentityDialog, answer.suppressed);
}
