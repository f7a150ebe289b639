// ctest-labels: network
// The agent program's status menu on a real X display (Xvfb) with a stand-in
// tray watcher on a private session bus: the agent registers a status item
// and serves its menu over com.canonical.dbusmenu, as a desktop's tray host
// reads it; clicking "Away" there makes the agent go away on ngircd. A tray
// host that comes up after the agent (a StatusNotifierWatcher, or an X11 tray
// manager run by the test) brings the item without a restart.

#include "LinkTestClient.h"

#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/text/ZVStringTables.h"
#include "tests/core/utilities/private_bus.h"
#include "tests/support/AgentProgram.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/XvfbFixture.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <xcb/xcb.h>

namespace tray_program_test {

namespace {

// One entry of a menu layout together with its submenu. Children are held by value, so a pointer
// taken from child() is good only while the tree it came from lives and is not replaced.
struct MenuNode
{
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;

    // The layout marks a separator by its type, not by a text. It is shown as "-" so that a whole
    // menu can be compared as a plain list of strings.
    QString label() const
    {
        return properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                   ? QStringLiteral("-")
                   : properties.value(QStringLiteral("label")).toString();
    }
    QStringList labels() const
    {
        QStringList out;
        for (const MenuNode &child : children)
            out.append(child.label());
        return out;
    }
    // Looks at direct children only, and the first match wins. The result is null when there is
    // none and otherwise points into this node.
    const MenuNode *child(const QString &label) const
    {
        for (const MenuNode &node : children)
            if (node.label() == label)
                return &node;
        return nullptr;
    }
};

// One (ia{sv}av) layout node and its children.
MenuNode readNode(const QDBusArgument &argument)
{
    MenuNode node;
    argument.beginStructure();
    // The reads must follow the signature in order: the id (i), the properties (a{sv}), then the
    // array of children (av). QDBusArgument is a forward-only stream, so a skipped or swapped read
    // would put all later ones out of step.
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        // Each child is wrapped in a variant whose content is again a complete node, still
        // undecoded. It is unwrapped and read by recursion, which ends at nodes with an empty
        // child array.
        QDBusVariant child;
        argument >> child;
        node.children.append(readNode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

// Acts as the desktop's side of the tray over a bus connection of its own. The connection name is
// fixed, so one host may exist at a time: connecting again under a name in use hands back the
// existing connection and ignores the new address.
class TrayHost
{
public:
    explicit TrayHost(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("tray-host")))
    {
    }
    // Frees the connection name. Without this, the host of a later test or loop pass would still
    // talk to the earlier private bus.
    ~TrayHost() { QDBusConnection::disconnectFromBus(QStringLiteral("tray-host")); }

    // Blocks for up to 10 seconds. A failure comes back as an error message rather than an
    // exception, so callers that need the result check the reply's type.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 10000);
    }
    QStringList items()
    {
        const QDBusReply<QStringList> reply = call(QStringLiteral("org.zerovan.test.FakeDesktop"),
                                                   QStringLiteral("/control"),
                                                   QStringLiteral("org.zerovan.test.Control"),
                                                   QStringLiteral("TrayItems"));
        return reply.isValid() ? reply.value() : QStringList();
    }
    // The item's "Menu" object path.
    QString menuPath(const QString &item)
    {
        const QDBusMessage reply =
            call(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QString();
        // Get returns the property inside a variant: the first unwrapping gives the variant's
        // content, the second the object path. A property of another type ends up as an empty
        // path.
        return reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    }
    // AboutToShow, then the whole layout, as a host opening the menu.
    std::optional<MenuNode> open(const QString &item, const QString &path)
    {
        const QString menu = QStringLiteral("com.canonical.dbusmenu");
        // The agent gets the chance to update the menu before it is read, so this call must come
        // first. Its answer is not needed, as the layout is fetched either way.
        call(item, path, menu, QStringLiteral("AboutToShow"), {0});
        // From the root (id 0), to every depth (-1), with all properties (an empty name list).
        const QDBusMessage layout =
            call(item, path, menu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        // The reply carries the layout's revision first and the root node second, hence the two
        // arguments and the index 1 below.
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2)
            return std::nullopt;
        return readNode(layout.arguments().at(1).value<QDBusArgument>());
    }
    void click(const QString &item, const QString &path, int id)
    {
        // The argument types must match the signature "isvu": the QDBusVariant wrapper sends the
        // unused data as a variant, and 0u makes the timestamp unsigned. The reply is dropped,
        // since the test judges a click by what the server then shows.
        call(item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    }

private:
    QDBusConnection m_bus;
};

TEST(AgentStatusMenu, TrayItemServesTheMenuAndItsActionsReachTheServer)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    XvfbFixture display;
    ASSERT_TRUE(display.start()) << display.errorString().toStdString();
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    // The tray must be there before the agent starts, as this test covers the item registered at
    // startup. The later tests start it afterwards.
    ASSERT_NE(bus.startHelper(QStringLiteral(ZV_FAKE_DESKTOP_BUS), {QStringLiteral("--tray")}), nullptr)
        << bus.error().toStdString();
    NgircdFixture server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    RawIrcClient watcher(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher.connectAndRegister(server.port()));
    // The watcher has to be in the channel first, because the server tells of a JOIN only to the
    // channel's members.
    ASSERT_TRUE(watcher.join(QStringLiteral("#tray")));

    AgentProgram agent;
    QProcessEnvironment environment;
    const QProcessEnvironment x11 = display.environment();
    for (const char *key : {"DISPLAY", "QT_QPA_PLATFORM"})
        environment.insert(QLatin1String(key), x11.value(QLatin1String(key)));
    // The agent and the TrayHost below must share this bus, or the host would not find the item.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(agent.start(environment)) << qPrintable(agent.output());
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(front.waitForFinish());
    // arg() replaces only the lowest-numbered marker: %1 becomes the port, while %23 stays as it
    // is and reaches the agent as the encoded "#".
    front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23tray").arg(server.port())});
    // The lookahead skips the watcher's own JOIN, so the line found is the agent's and supplies
    // the nick it really got.
    const auto joined =
        watcher.waitForLine(QRegularExpression(QStringLiteral("^:(?!watcher!)\\S+ JOIN :?#tray$")), 15000);
    ASSERT_TRUE(joined.has_value()) << watcher.recentLines().toStdString() << qPrintable(agent.output());
    const QString nick = joined->nick();

    // The agent's status item registered with the watcher.
    TrayHost host(bus.address());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.items().isEmpty(); }, 15000)) << qPrintable(agent.output());
    const QString item = host.items().constFirst();
    const QString path = host.menuPath(item);
    ASSERT_FALSE(path.isEmpty()) << item.toStdString();

    // The menu as a host sees it once the connection is up.
    std::optional<MenuNode> menu;
    // A layout is a snapshot, so each pass opens the menu again until "Available" is checked. The
    // last one read stays in `menu` for the checks below and for the failure text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            menu = host.open(item, path);
            if (!menu)
                return false;
            const MenuNode *available = menu->child(QStringLiteral("Available"));
            return available && available->properties.value(QStringLiteral("toggle-state")).toInt() == 1;
        },
        15000))
        << (menu ? menu->labels().join(QLatin1Char('|')).toStdString() : std::string("no layout"));
    const QStringList labels = menu->labels();
    // Four labels are checked at the start and three at the end. With seven, these are 0 to 3 and
    // 4 to 6; with fewer, the two ranges would overlap or the second would start before the list.
    ASSERT_GE(labels.size(), 7) << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(labels.mid(0, 4), (QStringList{QStringLiteral("Available"), QStringLiteral("Away"),
                                             QStringLiteral("Offline"), QStringLiteral("-")}));
    // An attached, active front end: its two quit items close the menu.
    EXPECT_EQ(labels.mid(labels.size() - 3),
              (QStringList{QStringLiteral("-"), ZVStringTables::localizable(QStringLiteral("QUIT_ZEROVAN")),
                           ZVStringTables::localizable(QStringLiteral("QUIT_ZEROVAN_AND_IRC"))}));
    // The connection's entry is found by the nick in brackets that ends its label. The pointer
    // refers into `menu`, which must not be read anew while it is in use.
    const MenuNode *connection = nullptr;
    for (const MenuNode &node : menu->children)
        if (node.label().endsWith(QStringLiteral("(%1)").arg(nick)))
            connection = &node;
    ASSERT_NE(connection, nullptr) << labels.join(QLatin1Char('|')).toStdString();
    // The connection's submenu repeats the three states and lists the joined channel after the
    // separator.
    EXPECT_EQ(connection->labels(), (QStringList{QStringLiteral("Available"), QStringLiteral("Away"),
                                                 QStringLiteral("Offline"), QStringLiteral("-"),
                                                 QStringLiteral("#tray")}));

    // "Away" of the main menu sends every connection away.
    const MenuNode *away = menu->child(QStringLiteral("Away"));
    ASSERT_NE(away, nullptr);
    // The id comes from the layout read last.
    host.click(item, path, away->id);
    // The click takes effect at some later moment, and a WHOIS answered before that carries no 301
    // line. So the question is repeated, with a second's wait for each answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            watcher.sendLine(QStringLiteral("WHOIS ") + nick);
            // 301 is the reply that gives a user's away message. The nick is escaped because IRC
            // nicks may hold characters such as "[" or "|" that mean something in a pattern.
            return watcher
                .waitForLine(QRegularExpression(QStringLiteral(" 301 watcher %1 :Be back Later$")
                                                    .arg(QRegularExpression::escape(nick))),
                             1000)
                .has_value();
        },
        20000))
        << watcher.recentLines().toStdString() << qPrintable(agent.output());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace

namespace {

// Display and bus must already be started, since their values are read here. The private bus
// address keeps the agent off the session bus of whoever runs the tests.
QProcessEnvironment agentEnvironment(const XvfbFixture &display, const PrivateBus &bus)
{
    QProcessEnvironment environment;
    const QProcessEnvironment x11 = display.environment();
    for (const char *key : {"DISPLAY", "QT_QPA_PLATFORM"})
        environment.insert(QLatin1String(key), x11.value(QLatin1String(key)));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    return environment;
}

// Started at login before the panel: no tray host at the agent's start, one
// later; the status item shows up then, without a restart. The watcher may
// come with its host, or take its name first and get the host afterwards.
TEST(AgentStatusMenu, TheItemAppearsWhenATrayHostComesUpLater)
{
    struct Case
    {
        const char *name;
        // False: the helper brings watcher and host together. True: it starts with the watcher
        // alone, and the test registers the host by a call once the agent has asked for one.
        bool hostLater;
    };
    for (const Case &c : {Case{"watcher with its host", false}, Case{"host after the watcher", true}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own display and bus, so the second does not find the first one's
        // watcher. Locals are destroyed in reverse order, so the agent goes before the bus and
        // display it uses.
        XvfbFixture display;
        ASSERT_TRUE(display.start()) << display.errorString().toStdString();
        PrivateBus bus;
        ASSERT_TRUE(bus.start()) << bus.error().toStdString();

        AgentProgram agent;
        ASSERT_TRUE(agent.start(agentEnvironment(display, bus))) << qPrintable(agent.output());
        // The agent must have looked for a host and found none before the helper starts. Otherwise
        // it could find the tray at startup, and the late arrival would go untested.
        ASSERT_TRUE(agent.waitForOutput(QStringLiteral("until a tray host comes up"), 30000))
            << qPrintable(agent.output());

        QStringList helperArgs{QStringLiteral("--tray")};
        if (c.hostLater)
            helperArgs << QStringLiteral("--no-tray-host");
        ASSERT_NE(bus.startHelper(QStringLiteral(ZV_FAKE_DESKTOP_BUS), helperArgs), nullptr)
            << bus.error().toStdString();
        TrayHost host(bus.address());
        if (c.hostLater) {
            const QString control = QStringLiteral("org.zerovan.test.Control");
            const QString desktop = QStringLiteral("org.zerovan.test.FakeDesktop");
            // The agent saw the watcher come and found no host there yet.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const QDBusReply<int> asked = host.call(desktop, QStringLiteral("/control"), control,
                                                            QStringLiteral("TrayHostQueries"));
                    return asked.isValid() && asked.value() > 0;
                },
                30000))
                << qPrintable(agent.output());
            EXPECT_TRUE(host.items().isEmpty());
            // Done only after the agent's query was counted. Registered earlier, the host could
            // already be there at the first query, and this case would be the same as the other.
            host.call(desktop, QStringLiteral("/control"), control, QStringLiteral("RegisterTrayHost"));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !host.items().isEmpty(); }, 60000))
            << qPrintable(agent.output());
        // The item alone does not tell how it came about; this line shows that the agent took the
        // path for a late host.
        EXPECT_TRUE(agent.output().contains(QStringLiteral("A tray host came up")));
        EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
    }
}

// A minimal XEmbed tray manager: owns the screen's system tray selection,
// announces it with MANAGER on the root window, and records the windows that
// ask to dock.
class XEmbedTrayManager
{
public:
    // xcb_connect() returns an object even when it fails, and that one must be disconnected too.
    // The pointer is null only if start() was not called. Disconnecting also destroys the window
    // and gives up the selection.
    ~XEmbedTrayManager()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // The order matters: the window must exist to own the selection, and ownership is confirmed
    // before MANAGER is sent, because clients answer the announcement by looking up the owner.
    bool start(const QString &display)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(display.toUtf8().constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return false;
        // Walks to the screen the display name selects: ":5" gives number 0 and no step, ":5.1"
        // one step.
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t root = screens.data->root;
        m_window = xcb_generate_id(m_connection);
        // The window is never shown. It serves to own the selection and as the address for dock
        // requests, which reach its creator without an event mask being selected.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The selection is named per screen, for example "_NET_SYSTEM_TRAY_S0" for screen 0.
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
        m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
        // Setting the owner has no reply of its own, so the server is asked who owns the selection
        // now. Replies are allocated by xcb and freed here; free() accepts null.
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
        const bool owned = owner && owner->owner == m_window;
        free(owner);
        if (!owned)
            return false;
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = m_window;
        // Sent to the root window for clients that selected StructureNotify there, which is how
        // those waiting for a tray hear of a new one.
        xcb_send_event(m_connection, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&manager));
        // Requests wait in xcb's buffer until flushed; without this the announcement might not
        // leave before the test starts polling.
        return xcb_flush(m_connection) > 0;
    }

    // The windows that sent SYSTEM_TRAY_REQUEST_DOCK so far.
    QList<quint32> dockRequests()
    {
        // Empties the event queue without blocking. Requests found are kept in m_docked, so
        // repeated polling loses none.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // Events sent by another client have the top bit set in their type: a client message
            // (33) arrives as 161, and the mask brings it back to 33.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                // In a tray opcode message, word 1 is the opcode, with 0 for a dock request, and
                // word 2 the window that wants to dock.
                if (message->window == m_window && message->type == m_opcode && message->data.data32[1] == 0)
                    m_docked.append(message->data.data32[2]);
            }
            free(event);
        }
        return m_docked;
    }

private:
    // Waits for the server's answer. The 0 asks it to create the atom if no client has used the
    // name yet, and a failed request gives XCB_ATOM_NONE.
    xcb_atom_t atom(const QByteArray &name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return out;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    QList<quint32> m_docked;
};

// The same with an X11 system tray (a panel without StatusNotifier
// support): the tray manager's announcement brings the item.
TEST(AgentStatusMenu, TheItemDocksWhenAnXEmbedTrayComesUpLater)
{
    XvfbFixture display;
    ASSERT_TRUE(display.start()) << display.errorString().toStdString();
    PrivateBus bus; // without a StatusNotifierWatcher
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();

    AgentProgram agent;
    ASSERT_TRUE(agent.start(agentEnvironment(display, bus))) << qPrintable(agent.output());
    // As above, the tray may come up only after the agent has reported that there is none.
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("until a tray host comes up"), 30000)) << qPrintable(agent.output());

    // Must live until the dock request is seen, since its connection holds the selection that
    // makes it the tray.
    XEmbedTrayManager tray;
    ASSERT_TRUE(tray.start(display.display()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray.dockRequests().isEmpty(); }, 60000))
        << qPrintable(agent.output());
    EXPECT_TRUE(agent.output().contains(QStringLiteral("A tray host came up")));
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace

} // namespace tray_program_test
