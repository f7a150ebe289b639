// The agent's status menu: the tree built from a snapshot (marks, unread
// list, connections and their chats, quit items), the count badge's geometry
// and the blinking of the menu's image on a manual clock.

#include "agent/services/control/ZVCountBadge.h"
#include "agent/services/control/ZVStatusController.h"
#include "agent/services/control/ZVStatusMenuModel.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/text/ZVStringTables.h"

#include <QFontMetricsF>

#include <memory>

#include <gtest/gtest.h>

namespace status_menu_test {

namespace {

// Model objects are made here as the agent makes them: the role is set
// before any of a test's members is made.
class AgentRoleTest : public ::testing::Test
{
protected:
    AgentRoleTest() { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
};
using StatusMenuModel = AgentRoleTest;
using CountBadge = AgentRoleTest;
using StatusTray = AgentRoleTest;

using Item = ZVStatusMenuItem;
using Mark = ZVStatusMenuItem::Mark;
using Action = ZVStatusMenuItem::Action;

QStringList titles(const QList<Item> &items)
{
    QStringList out;
    for (const Item &item : items)
        out.append(item.separator ? QStringLiteral("-") : item.title);
    return out;
}

const Item *find(const QList<Item> &items, const QString &title)
{
    for (const Item &item : items)
        if (!item.separator && item.title == title)
            return &item;
    return nullptr;
}

QList<Mark> statusMarks(const QList<Item> &items)
{
    return {items.at(0).mark, items.at(1).mark, items.at(2).mark};
}

ZVStatusMenuConnection connection(qint16 status, qint16 identityStatus, quint64 index = 0)
{
    ZVStatusMenuConnection c;
    c.uuid = QStringLiteral("conn-%1").arg(index);
    c.consoleUUID = QStringLiteral("console-%1").arg(index);
    c.status = status;
    c.identityStatus = identityStatus;
    c.index = index;
    return c;
}

ZVStatusMenuChat chat(const QString &name, quint64 unread, bool showCounts = true)
{
    ZVStatusMenuChat c;
    c.uuid = QStringLiteral("uuid-") + name;
    c.name = name;
    c.isChannel = true;
    c.status = 2;
    c.unreadLines = unread;
    c.showCounts = showCounts;
    return c;
}

QString localized(const char *key)
{
    return ZVStringTables::localizable(QLatin1String(key));
}

TEST_F(StatusMenuModel, WithoutConnectionsTheMenuHoldsStatusAndQuitItemsOnly)
{
    const QList<Item> menu = ZVStatusMenuModel::build({});
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("Available"), QStringLiteral("Away"), QStringLiteral("Offline"),
                                         QStringLiteral("-"), localized("OPEN_ZEROVAN"), QStringLiteral("Quit IRC")}));
    EXPECT_EQ(statusMarks(menu), (QList<Mark>{Mark::None, Mark::None, Mark::None}));
    EXPECT_EQ(menu[0].status, 7);
    EXPECT_EQ(menu[1].status, 6);
    EXPECT_EQ(menu[2].image, QStringLiteral("OffImage"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menu[i].action, Action::SwitchStatus);
        EXPECT_TRUE(menu[i].uuid.isEmpty()); // all connections
    }
    EXPECT_EQ(menu[4].action, Action::OpenClient);
    EXPECT_EQ(menu[5].action, Action::QuitClientAndAgent);
    // The localized titles are real words, never the raw keys.
    for (const char *key : {"OPEN_ZEROVAN", "BRING_FRONT", "QUIT_ZEROVAN", "QUIT_ZEROVAN_AND_IRC"}) {
        EXPECT_FALSE(localized(key).isEmpty()) << key;
        EXPECT_NE(localized(key), QLatin1String(key));
    }
}

// The main menu's marks are shares of all connections.
TEST_F(StatusMenuModel, MainMenuMarksAreSharesOfAllConnections)
{
    struct Case
    {
        QList<std::pair<qint16, qint16>> connections; // status, identity status
        QList<Mark> marks;                           // Available, Away, Offline
    };
    const QList<Case> cases{
        {{{5, 7}, {5, 6}}, {Mark::Mixed, Mark::Mixed, Mark::None}},
        {{{5, 7}, {5, 7}}, {Mark::On, Mark::None, Mark::None}},
        {{{5, 6}}, {Mark::None, Mark::On, Mark::None}},
        {{{3, 7}, {4, 7}}, {Mark::None, Mark::None, Mark::On}},
        {{{3, 7}, {5, 7}, {5, 6}}, {Mark::Mixed, Mark::Mixed, Mark::Mixed}},
        {{{4, 6}}, {Mark::None, Mark::None, Mark::On}}, // busy counts as neither available nor away
    };
    for (const Case &c : cases) {
        ZVStatusMenuSnapshot snapshot;
        quint64 index = 0;
        for (auto [status, identity] : c.connections)
            snapshot.connections.append(connection(status, identity, index++));
        EXPECT_EQ(statusMarks(ZVStatusMenuModel::build(snapshot)), c.marks) << c.connections.size();
    }
}

TEST_F(StatusMenuModel, ConnectionSubmenuMarksFollowItsStatus)
{
    struct Case
    {
        qint16 status, identity;
        QList<Mark> marks;
    };
    const QList<Case> cases{
        {3, 7, {Mark::None, Mark::None, Mark::On}},   {3, 6, {Mark::None, Mark::None, Mark::On}},
        {4, 7, {Mark::Mixed, Mark::None, Mark::Mixed}}, {4, 6, {Mark::None, Mark::Mixed, Mark::Mixed}},
        {5, 7, {Mark::On, Mark::None, Mark::None}},   {5, 6, {Mark::None, Mark::On, Mark::None}},
    };
    for (const Case &c : cases) {
        ZVStatusMenuSnapshot snapshot;
        snapshot.connections.append(connection(c.status, c.identity));
        const QList<Item> menu = ZVStatusMenuModel::build(snapshot);
        const Item *entry = find(menu, QStringLiteral("Unknown network"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(statusMarks(entry->children), c.marks) << c.status << "x" << c.identity;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(entry->children[i].uuid, QStringLiteral("conn-0"));
    }
}

TEST_F(StatusMenuModel, ConnectionsListTheirChatsInIndexOrder)
{
    ZVStatusMenuSnapshot snapshot;
    ZVStatusMenuConnection second = connection(5, 7, 1);
    second.hasNetwork = true;
    second.networkName = QStringLiteral("Libera");
    second.nickname = QStringLiteral("tray");
    ZVStatusMenuChat channel = chat(QStringLiteral("#b"), 0);
    channel.index = 2;
    channel.status = 0;
    ZVStatusMenuChat unnamed = chat(QString(), 0);
    unnamed.index = 1;
    ZVStatusMenuChat online = chat(QStringLiteral("alice"), 0);
    online.isChannel = false;
    online.isQuery = true;
    online.index = 0;
    ZVStatusMenuChat offline = online;
    offline.name = QStringLiteral("bob");
    offline.status = 0;
    offline.index = 3;
    ZVStatusMenuChat console = chat(QStringLiteral("console"), 0);
    console.isChannel = false;
    second.chats = {channel, unnamed, online, offline, console};
    ZVStatusMenuConnection first = connection(3, 7, 0);
    first.hasNetwork = true;
    first.networkName = QStringLiteral("OFTC");
    snapshot.connections = {second, first};

    const QList<Item> menu = ZVStatusMenuModel::build(snapshot);
    EXPECT_EQ(titles(menu).mid(3, 3), (QStringList{QStringLiteral("-"), QStringLiteral("OFTC"),
                                                   QStringLiteral("Libera (tray)")}));
    const Item &entry = menu[5];
    EXPECT_EQ(entry.status, 5);
    EXPECT_EQ(entry.uuid, QStringLiteral("console-1"));
    EXPECT_EQ(entry.action, Action::MakeViewVisible);
    EXPECT_EQ(titles(entry.children),
              (QStringList{QStringLiteral("Available"), QStringLiteral("Away"), QStringLiteral("Offline"),
                           QStringLiteral("-"), QStringLiteral("alice"), QStringLiteral("<none>"), QStringLiteral("#b"),
                           QStringLiteral("bob")}));
    EXPECT_EQ(entry.children[4].image, QStringLiteral("person"));
    EXPECT_EQ(entry.children[7].image, QStringLiteral("grayperson"));
    EXPECT_EQ(entry.children[6].status, 0);
    EXPECT_EQ(entry.children[6].uuid, QStringLiteral("uuid-#b"));
    EXPECT_EQ(entry.children[6].action, Action::MakeViewVisible);
    // A connection without chats has only its status items.
    EXPECT_EQ(menu[4].children.size(), 3);
}

TEST_F(StatusMenuModel, UnreadListShowsTheTenBusiestChatsWithShownCounts)
{
    ZVStatusMenuSnapshot snapshot;
    ZVStatusMenuConnection a = connection(5, 7, 0);
    ZVStatusMenuConnection b = connection(5, 7, 1);
    for (int i = 1; i <= 12; ++i)
        (i % 2 ? a : b).chats.append(chat(QStringLiteral("#c%1").arg(i), quint64(i * 10)));
    a.chats.append(chat(QStringLiteral("#hidden"), 1000, false));
    a.chats.append(chat(QStringLiteral("#read"), 0));
    snapshot.connections = {a, b};

    const QList<Item> menu = ZVStatusMenuModel::build(snapshot);
    QStringList expected{QStringLiteral("-")};
    for (int i = 12; i >= 3; --i)
        expected.append(QStringLiteral("#c%1").arg(i));
    EXPECT_EQ(titles(menu).mid(3, 11), expected);
    EXPECT_EQ(menu[4].badge, 120u);
    EXPECT_EQ(menu[4].uuid, QStringLiteral("uuid-#c12"));
    EXPECT_EQ(menu[4].action, Action::MakeViewVisible);
    EXPECT_TRUE(menu[14].separator); // the connections follow
}

TEST_F(StatusMenuModel, QuitItemsFollowTheFrontEnd)
{
    const QString quitFront = localized("QUIT_ZEROVAN");
    const QString quitBoth = localized("QUIT_ZEROVAN_AND_IRC");
    struct Case
    {
        bool attached, active, canDetach;
        QStringList titles;
        QStringList shortcuts;
        QList<Action> actions;
    };
    const QList<Case> cases{
        {false, false, true, {localized("OPEN_ZEROVAN"), QStringLiteral("Quit IRC")}, {{}, {}},
         {Action::OpenClient, Action::QuitClientAndAgent}},
        {true, false, true, {localized("BRING_FRONT"), quitFront, quitBoth}, {{}, {}, {}},
         {Action::BringToFront, Action::QuitClientOnly, Action::QuitClientAndAgent}},
        {true, true, true, {quitFront, quitBoth}, {QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+Alt+Q")},
         {Action::QuitClientOnly, Action::QuitClientAndAgent}},
        {true, true, false, {quitFront, quitBoth}, {QStringLiteral("Ctrl+Alt+Q"), QStringLiteral("Ctrl+Q")},
         {Action::QuitClientOnly, Action::QuitClientAndAgent}},
    };
    for (const Case &c : cases) {
        ZVStatusMenuSnapshot snapshot;
        snapshot.attached = c.attached;
        snapshot.active = c.active;
        snapshot.canDetach = c.canDetach;
        const QList<Item> menu = ZVStatusMenuModel::build(snapshot);
        const QList<Item> tail = menu.mid(4);
        ASSERT_EQ(menu[3].separator, true);
        EXPECT_EQ(titles(tail), c.titles) << c.attached << c.active << c.canDetach;
        QStringList shortcuts;
        QList<Action> actions;
        for (const Item &item : tail) {
            shortcuts.append(item.shortcut);
            actions.append(item.action);
        }
        EXPECT_EQ(shortcuts, c.shortcuts) << c.attached << c.active << c.canDetach;
        EXPECT_EQ(actions, c.actions);
    }
}

// The live model as the builder sees it.
TEST_F(StatusMenuModel, SnapshotReadsTheLiveConnections)
{
    ZVAbstractNetwork network;
    network.setName(QStringLiteral("Libera"));
    ZVAbstractConnection live;
    auto *server = new ZVAbstractServer;
    server->setNetwork(&network);
    live.setServer(server);
    auto *identity = new ZVAbstractSelfIdentity;
    identity->setStatus(6);
    live.setCurrentIdentity(identity);
    live.setStatus(5);
    live.setNickname(QStringLiteral("tray"));
    auto *channel = new ZVAbstractChannel;
    channel->setName(QStringLiteral("#zv"));
    channel->setIsChannel(true);
    channel->setUnreadLines(4);
    auto *settings = new ZVAbstractAdvancedSettings;
    settings->setShowCounts(false);
    channel->setAdvancedSettings(settings);
    live.addChannel(channel);

    const QList<ZVStatusMenuConnection> seen = ZVStatusMenuModel::snapshotOf({&live, nullptr});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].uuid, live.description());
    EXPECT_TRUE(seen[0].hasNetwork);
    EXPECT_EQ(seen[0].networkName, QStringLiteral("Libera"));
    EXPECT_EQ(seen[0].nickname, QStringLiteral("tray"));
    EXPECT_EQ(seen[0].status, 5);
    EXPECT_EQ(seen[0].identityStatus, 6);
    ASSERT_EQ(seen[0].chats.size(), 1);
    EXPECT_EQ(seen[0].chats[0].uuid, channel->description());
    EXPECT_EQ(seen[0].chats[0].unreadLines, 4u);
    EXPECT_FALSE(seen[0].chats[0].showCounts);
}

// ---- count badge -----------------------------------------------------------------------------------

TEST_F(CountBadge, GeometryAndPixels)
{
    struct Case
    {
        quint64 count;
        const char *locale;
        QString text;
    };
    const QList<Case> cases{{1, "en_US", QStringLiteral("1")},
                            {1234, "en_US", QStringLiteral("1,234")},
                            {1234, "de_DE", QStringLiteral("1.234")}};
    for (const Case &c : cases) {
        const QLocale locale(QLatin1String(c.locale));
        const ZVCountBadge::Geometry g = ZVCountBadge::geometry(c.count, locale);
        EXPECT_EQ(g.text, c.text);
        const qreal textWidth = QFontMetricsF(ZVCountBadge::font()).horizontalAdvance(g.text);
        EXPECT_DOUBLE_EQ(g.badge.width(), std::max<qreal>(textWidth + 8, 20));
        EXPECT_EQ(g.badge.x(), 6);
        EXPECT_EQ(g.badge.height(), 14);
        EXPECT_EQ(g.badge.bottom(), 16); // one pixel above the bottom edge
        EXPECT_EQ(g.radius, 7);
        EXPECT_EQ(g.imageSize.height(), 17);
        EXPECT_EQ(g.imageSize.width(), int(std::ceil(g.badge.width() + 8)));
        // The text fits inside the pill's rectangle.
        EXPECT_LE(textWidth, g.textBox.width() - 8 + 1e-9);

        const QImage image = ZVCountBadge::render(c.count, locale);
        ASSERT_EQ(image.size(), g.imageSize);
        // The pill is filled; its rounded corners and the margins are not.
        EXPECT_GT(qAlpha(image.pixel(int(g.badge.center().x()), 3)), 0);
        EXPECT_GT(qAlpha(image.pixel(7, int(g.badge.center().y()))), 0);
        for (QPoint empty : {QPoint(0, 0), QPoint(6, 2), QPoint(int(g.badge.right()) - 1, 2), QPoint(3, 8),
                             QPoint(g.imageSize.width() - 1, 8), QPoint(10, 0)})
            EXPECT_EQ(qAlpha(image.pixel(empty)), 0) << c.text.toStdString() << " " << empty.x() << "," << empty.y();
        // Light (text) pixels lie inside the pill's rectangle.
        int light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor color = QColor::fromRgba(image.pixel(x, y));
                if (color.alpha() > 0 && color.lightness() > 160) {
                    ++light;
                    EXPECT_TRUE(g.badge.contains(QPointF(x + 0.5, y + 0.5))) << x << "," << y;
                }
            }
        EXPECT_GT(light, 0) << "no text drawn";
    }
    EXPECT_EQ(ZVCountBadge::geometry(1, QLocale(QStringLiteral("en_US"))).imageSize, QSize(28, 17));
}

// ---- blinking ----------------------------------------------------------------------------------------

class StatusBlink : public AgentRoleTest
{
protected:
    void SetUp() override
    {
        controller.setClock(clock);
        showImage();
        controller.setConnectionsSource([this] { return QList<ZVAbstractConnection *>{&live}; });
        load({});
        chatWithUnread = addChat(QStringLiteral("#a"), true);
        addChat(QStringLiteral("#hidden"), false)->setUnreadLines(50);
    }

    ZVAbstractChannel *addChat(const QString &name, bool showCounts)
    {
        auto *chat = new ZVAbstractChannel;
        chat->setName(name);
        chat->setIsChannel(true);
        auto *settings = new ZVAbstractAdvancedSettings;
        settings->setShowCounts(showCounts);
        chat->setAdvancedSettings(settings);
        live.addChannel(chat);
        return chat;
    }

    void load(const QVariantMap &changes)
    {
        QVariantMap values = controller.defaults();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            values.insert(it.key(), it.value());
        controller.loadPreferences(values);
    }

    // Something shows the menu's image, as the tray view does.
    void showImage()
    {
        viewer = std::make_unique<QObject>();
        QObject::connect(&controller, &ZVStatusController::imageChanged, viewer.get(), [](bool) {});
    }

    // The image after each of `steps` steps of `seconds` ("A" alert, "d" default).
    QString images(int steps, double seconds)
    {
        QString out;
        for (int i = 0; i < steps; ++i) {
            clock->advance(seconds);
            out.append(controller.showsAlertImage() ? QLatin1Char('A') : QLatin1Char('d'));
        }
        return out;
    }

    std::shared_ptr<ZVManualEngineClock> clock = std::make_shared<ZVManualEngineClock>();
    ZVStatusController controller;
    ZVAbstractConnection live;
    ZVAbstractChannel *chatWithUnread = nullptr;
    std::unique_ptr<QObject> viewer;
};

TEST_F(StatusBlink, BlinksWhileShownCountsAreUnread)
{
    // Only a chat whose counts are hidden has unread lines: no blinking.
    EXPECT_EQ(images(4, 0.5), QStringLiteral("dddd"));
    EXPECT_FALSE(controller.isBlinking());

    // The next check starts the blink; it steps every "blinkPeriod" seconds.
    chatWithUnread->setUnreadLines(3);
    load({{QStringLiteral("blinkPeriod"), QStringLiteral("0.75")}});
    clock->advance(0.5);
    EXPECT_TRUE(controller.isBlinking());
    EXPECT_EQ(images(4, 0.75), QStringLiteral("AdAd"));

    // Read: back to the default image at the next check.
    chatWithUnread->setUnreadLines(0);
    clock->advance(0.5);
    EXPECT_FALSE(controller.isBlinking());
    EXPECT_FALSE(controller.showsAlertImage());
}

TEST_F(StatusBlink, WithBlinkingOffTheAlertImageIsSteady)
{
    load({{QStringLiteral("menuBlink"), false}});
    chatWithUnread->setUnreadLines(1);
    EXPECT_EQ(images(6, 0.4), QStringLiteral("dAAAAA"));
    EXPECT_FALSE(controller.isBlinking());
}

// Nothing wakes the agent for an image nobody shows: the check and the
// blink run only while something is connected to the image.
TEST_F(StatusBlink, ChecksRunOnlyWhileSomethingShowsTheImage)
{
    chatWithUnread->setUnreadLines(4);
    clock->advance(0.5);
    ASSERT_TRUE(controller.isBlinking());
    ASSERT_EQ(clock->activeTimers(), 2);

    // The viewer goes: the next check stops both timers and drops the alert.
    viewer.reset();
    clock->advance(0.5);
    EXPECT_EQ(clock->activeTimers(), 0);
    EXPECT_FALSE(controller.isChecking());
    EXPECT_FALSE(controller.isBlinking());
    EXPECT_FALSE(controller.showsAlertImage());
    clock->advance(10);
    EXPECT_EQ(clock->activeTimers(), 0);

    // A clock set while nothing shows the image starts nothing either.
    controller.setClock(clock);
    EXPECT_EQ(clock->activeTimers(), 0);

    // A new viewer: checking again, and the unread chat blinks within a check.
    showImage();
    EXPECT_TRUE(controller.isChecking());
    clock->advance(0.5);
    EXPECT_TRUE(controller.isBlinking());
    EXPECT_EQ(images(2, 0.8), QStringLiteral("Ad"));
}

TEST_F(StatusBlink, SettingsChangeStopsTheBlinkUntilTheNextCheck)
{
    chatWithUnread->setUnreadLines(2);
    clock->advance(0.5); // t = 0.5: blinking starts
    ASSERT_TRUE(controller.isBlinking());
    clock->advance(0.125);
    load({{QStringLiteral("awayString"), QStringLiteral("Out")}});
    EXPECT_FALSE(controller.isBlinking());
    clock->advance(0.25); // t = 0.875: nothing blinks in between
    EXPECT_FALSE(controller.isBlinking());
    clock->advance(0.125); // t = 1.0: the next check
    EXPECT_TRUE(controller.isBlinking());

    // A period that is not a positive number falls back to the default.
    for (const char *period : {"0", "-1", "nan", "soon"}) {
        load({{QStringLiteral("blinkPeriod"), QLatin1String(period)}});
        EXPECT_DOUBLE_EQ(controller.blinkPeriod(), 0.8) << period;
    }
}

} // namespace

namespace {

QStringList g_statusMenuLog;
QtMessageHandler g_previous = nullptr;

void recordStatusMenuLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("zerovan.agent.statusmenu"))
        g_statusMenuLog.append(message);
    g_previous(type, context, message);
}

// The offscreen platform has no tray: no item, one line in the log however
// often the settings load.
TEST_F(StatusTray, WithoutATrayThereIsNoItemAndOneLogLine)
{
    g_previous = qInstallMessageHandler(recordStatusMenuLog);
    {
        ZVStatusController controller;
        for (int i = 0; i < 3; ++i)
            controller.loadPreferences(controller.defaults());
        EXPECT_EQ(controller.trayView(), nullptr);
    }
    qInstallMessageHandler(g_previous);
    EXPECT_EQ(g_statusMenuLog.size(), 1) << g_statusMenuLog.join(QLatin1Char('\n')).toStdString();
}

} // namespace

} // namespace status_menu_test
