// The front end's counterparts of networks, identities, buddies, filters and
// transfers, made from the agent's wire dictionaries: the texts, states and
// rows the windows show, the identity picker, the list footers and the
// titles of the buddy and ignore menu items.

#include "core/interface/drawing/RBImageTools.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/system/RBUserAccount.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/controllers/ZCRuleController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVNetworkUI.h"
#include "gui/core/counterparts/ZVServerUI.h"
#include "gui/core/counterparts/ZVTransferUI.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVBuddyUI.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/people/ZVFilterUI.h"
#include "gui/core/people/ZVListArtwork.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVSelfIdentityUI.h"

#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace list_counterparts_test {

namespace {

using Map = QVariantMap;
using List = QVariantList;

// Feeds hand-made dictionaries to the front end's counterpart objects and compares the texts,
// colours, icons and menu lines that come out. The fixture's helpers build those dictionaries and
// link them by identifier: a connection sits on a network's first server, and a person names its
// connection. Most tests run a table of cases through one loop and then change a living object to
// see which notices and redraws follow. The buddy, filter and identity lists are shared objects
// that outlive a test, so the tests that fill them empty them again at the end. Delayed work is
// held by a manual scheduler, which lets a test read or advance time without waiting.
class ListCounterparts : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so the shared controller carries over from one test to the
    // next. The role is set before that controller is first asked for here.
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
    }

    // A fresh identifier per object, so that no case reuses another's twin.
    static QString fresh(const char *kind) { return QStringLiteral("%1-%2").arg(QLatin1String(kind)).arg(++s_serial); }

    // Makes one server dictionary per address, in the given order and with repeats kept, so the
    // number of servers can exceed the number of distinct addresses.
    static List servers(const QStringList &addresses)
    {
        List out;
        for (const QString &address : addresses) {
            Map server{{QStringLiteral("description"), fresh("server")}};
            // A null string leaves the key out altogether, while an empty but non-null string is
            // sent as an empty address. The edit-state cases use both forms.
            if (!address.isNull())
                server.insert(QStringLiteral("address"), address);
            out.append(server);
        }
        return out;
    }

    // With no addresses the network gets an empty server list. The new flag is not part of the
    // dictionary, so tests set it afterwards with setIsNew.
    static ZVNetworkUI *network(const QString &name, const QStringList &addresses = {}, bool custom = false)
    {
        return ZVNetworkUI::createCounterpartFromDictionary({{QStringLiteral("description"), fresh("net")},
                                                             {QStringLiteral("name"), name},
                                                             {QStringLiteral("isCustom"), custom},
                                                             {QStringLiteral("serverDictionaries"), servers(addresses)}});
    }

    // A connection on the network's first server.
    static ZVConnectionUI *connectionOn(ZVNetworkUI *net)
    {
        auto *connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>(fresh("conn"));
        // value(0) gives a null server for a network without servers instead of failing on the
        // index, so callers that need a network behind the connection must pass at least one
        // address.
        connection->setServer(net->servers().value(0));
        return connection;
    }

    static Map personDictionary(const QString &nick, ZVAbstractConnection *connection, bool authenticated = false)
    {
        return {{QStringLiteral("description"), fresh("person")},
                {QStringLiteral("authenticated"), authenticated},
                {QStringLiteral("connectionUUID"), connection->description()},
                {QStringLiteral("identityDictionary"),
                 Map{{QStringLiteral("description"), fresh("ident")},
                     {QStringLiteral("nickname"), nick},
                     {QStringLiteral("username"), QStringLiteral("u")},
                     {QStringLiteral("hostname"), QStringLiteral("host.example")}}}};
    }

    // One counter serves all kinds of object, so the numbers do not repeat even between kinds.
    static inline int s_serial = 0;
};

TEST_F(ListCounterparts, NetworkTextsAndImportance)
{
    // A default-constructed QString is null, which makes servers() leave out the address key.
    const QString nul;
    struct Case
    {
        const char *what;
        QStringList addresses;
        QString name;
        bool custom;
        bool isNew;
        QString shortDescription;
        quint64 importance;
    };
    // Texts count distinct addresses, importance counts servers. In the first row a, b, a, c, d
    // are five servers, hence 5, but four distinct addresses: two are shown and two are left for
    // the last line. Two servers without an address still give importance 2 beside the text "No
    // servers". The named network is held at 3 although it has seven servers, a custom one gets
    // 9999 whatever its count, and a new one goes one above that.
    const Case cases[] = {
        {"duplicates dropped, two others", {"a", "b", "a", "c", "d"}, "N", false, false, "a\nb\n... and 2 other servers", 5},
        {"one other", {"a", "b", "c"}, "N", false, false, "a\nb\n... and 1 other server", 3},
        {"two", {"a", "b"}, "N", false, false, "a\nb", 2},
        {"none", {}, "N", false, false, "No servers", 0},
        {"only missing addresses", {nul, nul}, "N", false, false, "No servers", 2},
        {"custom outranks all built-in", {"a"}, "N", true, false, "a", 9999},
        {"the favoured network", {"a", "b", "c", "d", "e", "f", "g"}, "Hollowmere", false, false,
         "a\nb\n... and 5 other servers", 3},
        {"new", {"a"}, "N", true, true, "Click here to manually setup a new network", 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZVNetworkUI *net = network(c.name, c.addresses, c.custom);
        ASSERT_TRUE(net);
        // The flag has to be set before the texts are read, since it replaces both the description
        // and the title; in the last row the name "N" and the address "a" no longer show.
        net->setIsNew(c.isNew);
        EXPECT_EQ(net->shortDescription(), c.shortDescription);
        // The one-line form is the same text with line breaks turned into comma and space. The
        // QString copy is needed because replace() changes the string it is called on and the case
        // is const.
        EXPECT_EQ(net->oneLineShortDescription(), QString(c.shortDescription).replace(QLatin1Char('\n'), QStringLiteral(", ")));
        EXPECT_EQ(net->importance(), c.importance);
        EXPECT_EQ(net->topText(), c.isNew ? QStringLiteral("New Network") : c.name);
    }
}

// Covers two things: how far a network counts as filled in, and which observed keys are announced
// when the name or the custom flag changes.
TEST_F(ListCounterparts, NetworkEditStatesAndDependentKeys)
{
    struct Case
    {
        QString name;
        QStringList addresses;
        bool partially, fully;
    };
    // A name or one non-empty address is enough for partially edited; fully edited needs both. An
    // empty or missing address counts as none, so the first row is partial only, while in the last
    // row one real address beside an empty one suffices.
    const Case cases[] = {
        {"N", {"", QString()}, true, false},
        {"", {}, false, false},
        {"", {"irc.example"}, true, false},
        {"N", {"", "irc.example"}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.addresses.join(',').toStdString());
        ZVNetworkUI *net = network(c.name, c.addresses);
        EXPECT_EQ(net->isPartiallyEdited(), c.partially);
        EXPECT_EQ(net->isFullyEdited(), c.fully);
        // Incomplete means begun but not finished: true for the first and third rows. An untouched
        // network, as in the second row, is not incomplete.
        EXPECT_EQ(net->isIncomplete(), c.partially && !c.fully);
    }

    ZVNetworkUI *net = network(QStringLiteral("Before"), {"a"});
    QStringList heard;
    // The callback keeps the key pointer by value and the list by reference. The keys are string
    // literals, so the pointer stays valid for as long as the observer does.
    const auto note = [&](const char *key) {
        return net->observeKeyPath(QLatin1String(key), SDKVO::New,
                                   [&heard, key](RBObservable *, const RBChange &) { heard << QLatin1String(key); });
    };
    // The results are held in variables so that they last until the end of the test. They are
    // declared after the list they write to and are therefore destroyed before it.
    auto top = note("topText"), description = note("oneLineShortDescription"), importance = note("importance");
    net->setName(QStringLiteral("After"));
    // The comparison fixes the order as well as the set: the title is announced before the
    // description, and a rename leaves importance silent.
    EXPECT_EQ(heard, (QStringList{"topText", "oneLineShortDescription"}));
    // Without this the names heard from the rename would still be in the list and the next
    // comparison would fail.
    heard.clear();
    net->setIsCustom(true);
    EXPECT_EQ(heard, QStringList{"importance"});

    // A rename through the editor's setter rehashes half a second later.
    ZVManualScheduler later;
    // The scheduler above must exist before this call so that the delayed rehash lands in it. The
    // name itself changes at once; only the rehash waits, and the test reads its label and delay
    // without running it.
    net->setObservableName(QStringLiteral("Renamed"));
    EXPECT_EQ(net->name(), QStringLiteral("Renamed"));
    ASSERT_EQ(later.pendingLabels(), QStringList{"rehashNetworksIfPossible"});
    EXPECT_EQ(later.pending().first().seconds, 0.5);
}

// Checks that pruning the network directory also takes the networks and their servers out of the
// directory that finds objects by identifier.
TEST_F(ListCounterparts, PruneLeavesNoNetworkOrServerInTheDirectory)
{
    ZCNetworkDirectory *directory = ZVUIGlobals::networkDirectory();
    ZVNetworkUI *net = network(QStringLiteral("P"), {"a", "b"});
    directory->setNetworks({net});
    // Identifiers are collected as strings before pruning, because afterwards the network and its
    // servers must not be touched through the old pointers.
    QStringList identifiers{net->description()};
    for (ZVAbstractServer *server : net->servers())
        identifiers << server->description();
    directory->prune();
    EXPECT_EQ(directory->countOfNetworks(), 0);
    for (const QString &identifier : identifiers)
        EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(identifier), nullptr) << identifier.toStdString();
}

// Encodes a single-coloured square. PNG is lossless, so a test can compare a decoded pixel with
// the very colour given here.
QByteArray png(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into the byte array and has to be open for writing before the
    // image is saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The identifier includes the place in the list, so two equal nicknames in one list still get
// different identifiers.
List candidates(const QStringList &nicknames)
{
    List out;
    int n = 0;
    for (const QString &nickname : nicknames)
        out.append(Map{{QStringLiteral("description"), QStringLiteral("cand-%1-%2").arg(nickname).arg(++n)},
                       {QStringLiteral("nickname"), nickname}});
    return out;
}

// Checks the identity's summary, title and menu item in a table, then follows one identity's row
// through a change of username and of avatar data.
TEST_F(ListCounterparts, OwnIdentityTextsAvatarAndRow)
{
    struct Case
    {
        const char *what;
        QString realname, username;
        QStringList nicknames;
        bool isNew;
        QString summary, top, title;
    };
    // The title adds the username in brackets only when there is one, and stays empty without a
    // real name even if a username is set. The menu item starts from the username and joins the
    // nicknames in brackets, so an empty username with one empty nickname gives " ()", while no
    // candidates give no brackets. The summary shows a single nickname itself and a number from
    // two upwards.
    const Case cases[] = {
        {"no candidates", "Alice Liddell", "alice", {}, false, "Click here to edit", "Alice Liddell (alice)", "alice"},
        {"one empty candidate", "Alice", "", {""}, false, "Click here to edit", "Alice", " ()"},
        {"one candidate", "", "alice", {"ann"}, false, "ann", "", "alice (ann)"},
        {"two candidates", "A", "alice", {"ann", "bo"}, false, "2 nicknames", "A (alice)", "alice (ann, bo)"},
        {"three candidates", "A", "alice", {"a", "b", "c"}, false, "3 nicknames", "A (alice)", "alice (a, b, c)"},
        {"new", "A", "alice", {"ann"}, true, "Click here to edit", "New Identity", "alice (ann)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZVSelfIdentityUI *identity = ZVSelfIdentityUI::createCounterpartFromDictionary(
            {{QStringLiteral("description"), fresh("self")},
             {QStringLiteral("realname"), c.realname},
             {QStringLiteral("username"), c.username},
             {QStringLiteral("candidateDictionaries"), candidates(c.nicknames)}});
        ASSERT_TRUE(identity);
        // Being new overrides the summary and the title but not the menu item, which still reads
        // "alice (ann)" in the last row.
        identity->setIsNew(c.isNew);
        EXPECT_EQ(identity->nicknameSummary(), c.summary);
        EXPECT_EQ(identity->topText(), c.top);
        EXPECT_EQ(ZCIdentityController::menuItemTitleForIdentity(identity), c.title);
        // Comparing the two emptiness tests with != is an exclusive or: an identity is incomplete
        // when exactly one of real name and username is missing, as in the second and third rows.
        EXPECT_EQ(identity->isIncomplete(), c.realname.isEmpty() != c.username.isEmpty());
    }

    // The avatar is the PNG in avatarData; the row follows it and the names.
    ZVSelfIdentityUI *identity = ZVSelfIdentityUI::createCounterpartFromDictionary(
        {{QStringLiteral("description"), fresh("self")},
         {QStringLiteral("avatarData"), png(64, Qt::red)},
         {QStringLiteral("realname"), QStringLiteral("Alice")},
         {QStringLiteral("username"), QStringLiteral("alice")}});
    EXPECT_EQ(identity->avatar().size(), QSize(64, 64));
    EXPECT_EQ(identity->avatar().pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(identity->representation().icon().size(), QSize(64, 64));
    EXPECT_EQ(identity->representation().string(), QStringLiteral("Alice"));
    EXPECT_EQ(identity->representation().substring(), QStringLiteral("alice"));
    // The spy is attached after creation, so it counts only the change below. One change of
    // username must give exactly one notice.
    QSignalSpy rows(identity, &ZVSelfIdentityUI::representationChanged);
    identity->setUsername(QStringLiteral("al"));
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(identity->representation().substring(), QStringLiteral("al"));
    // Bytes that cannot be decoded clear the picture: the old red avatar must not stay behind,
    // neither in the identity nor in its row.
    identity->setAvatarData(QByteArrayLiteral("not a picture"));
    EXPECT_TRUE(identity->avatar().isNull());
    EXPECT_TRUE(identity->representation().icon().isNull());
}

// Reduces a menu action to what a user sees, so that whole menus can be compared as lists of
// values instead of by action pointers.
struct MenuLine
{
    QString text;
    bool checked;
    bool separator;
    // The defaulted comparison covers each member in turn; a vector of these lines needs it to be
    // compared in an expectation.
    bool operator==(const MenuLine &) const = default;
};

// Reads the actions in menu order, so a comparison also checks positions, including where the
// separator stands.
std::vector<MenuLine> lines(QMenu *menu)
{
    std::vector<MenuLine> out;
    for (QAction *item : menu->actions())
        out.push_back({item->text(), item->isChecked(), item->isSeparator()});
    return out;
}

// GoogleTest finds this through the argument's type, which is why it must stay in the same
// namespace as MenuLine. Without it a failed comparison would not print readable lines.
void PrintTo(const MenuLine &line, std::ostream *os)
{
    *os << (line.separator ? std::string("----") : line.text.toStdString()) << (line.checked ? " [on]" : "");
}

// Stands in for the window services and lets a test decide whether the new-connection editor has
// an object open. Other editor names get null. The calls the test reads back come from the base
// class.
class EditorWindows : public ZCWindowServices
{
public:
    // The guarded pointer turns null by itself if the object is destroyed, so the answer cannot
    // dangle.
    QPointer<QObject> edited;
    QObject *editedObject(const QString &editor) const override
    {
        return editor == QLatin1String("ZVNewConnectionEditor") ? edited.data() : nullptr;
    }
};

// Covers the picker's content with and without identities, its check marks for a selected
// connection, and what choosing an item sends to the window services.
TEST_F(ListCounterparts, IdentityPickerIsRebuiltEachTimeItShows)
{
    ZCIdentityController *controller = ZVUIGlobals::identityController();
    QMenu *menu = controller->identityPicker();
    ASSERT_TRUE(menu);
    ZVAbstractConnection *selected = nullptr;
    // The source captures a local variable by reference, so the loop can change the selection by
    // assignment alone. It must be taken out again before the test returns.
    ZCIdentityController::setSelectionSource([&] { return selected; });

    controller->setIdentityDictionaries({});
    // Emitting the signal stands for opening the menu; the controller refills it in response,
    // without a window being shown.
    emit menu->aboutToShow();
    // With no identities the picker still offers one checked entry built from the login name,
    // followed by the separator and the edit item.
    const std::vector<MenuLine> fallback{
        {QStringLiteral("Default Identity (%1)").arg(RBUserAccount::loginName()), true, false},
        {QString(), false, true},
        {QStringLiteral("Edit..."), false, false}};
    EXPECT_EQ(lines(menu), fallback);

    const QString first = fresh("self"), second = fresh("self");
    controller->setIdentityDictionaries(
        {Map{{QStringLiteral("description"), first}, {QStringLiteral("username"), QStringLiteral("alice")},
             {QStringLiteral("avatarData"), png(128, Qt::blue)}},
         Map{{QStringLiteral("description"), second}, {QStringLiteral("username"), QStringLiteral("bob")},
             {QStringLiteral("candidateDictionaries"), candidates({"bo", "bobby"})}}});
    // An assertion rather than an expectation, because the lines below index the first two
    // identities.
    ASSERT_EQ(controller->identities().size(), 2);
    ZVNetworkUI *net = network(QStringLiteral("N"), {"a"});
    ZVConnectionUI *connection = connectionOn(net);
    // Makes alice the current identity; the loop varies only the selection and the next identity.
    connection->setCurrentIdentity(controller->identities().at(0));

    struct Case
    {
        const char *what;
        ZVAbstractConnection *selection;
        ZVAbstractSelfIdentity *next;
        bool aliceOn, bobOn;
    };
    // The check mark follows the selected connection: with no selection nothing is on, without a
    // next identity the current one is, and a next identity takes the mark away from it. So alice
    // is on in the second row and bob in the third.
    const Case cases[] = {
        {"nothing selected", nullptr, nullptr, false, false},
        {"the current identity without a next one", connection, nullptr, true, false},
        {"the next identity wins", connection, controller->identities().at(1), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        selected = c.selection;
        // Set before the menu is shown, since the marks are worked out while it is being rebuilt.
        connection->setNextIdentity(c.next);
        emit menu->aboutToShow();
        const std::vector<MenuLine> expected{{QStringLiteral("alice"), c.aliceOn, false},
                                             {QStringLiteral("bob (bo, bobby)"), c.bobOn, false},
                                             {QString(), false, true},
                                             {QStringLiteral("Edit..."), false, false}};
        EXPECT_EQ(lines(menu), expected);
    }
    // Fetched after the last showing, because each showing rebuilds the menu and an action taken
    // earlier would belong to the previous content.
    QAction *alice = menu->actions().at(0);
    EXPECT_EQ(alice->data().value<QObject *>(), controller->identities().at(0));
    EXPECT_FALSE(alice->icon().isNull());

    // Choosing goes to the inspector, except while the new-connection editor is open.
    EditorWindows windows;
    ZCWindowServices::setShared(&windows);
    // Any object that is not null means the editor is open; the network serves only as such an
    // object.
    windows.edited = net;
    alice->trigger();
    EXPECT_TRUE(windows.calls().isEmpty()) << windows.calls().join(" | ").toStdString();
    // With the editor closed the same action now reaches the inspector. The edit item triggered
    // after it is the menu's last line, so the two recorded calls must come in that order.
    windows.edited = nullptr;
    alice->trigger();
    menu->actions().last()->trigger();
    // The inspector is told which identity was chosen.
    EXPECT_EQ(windows.calls(),
              (QStringList{"inspectorPickIdentity " + controller->identities().at(0)->description(),
                           "showPreferencesPane Identities"}));
    // The window services and the selection source both refer to locals of this test, so both are
    // unset here before those locals go out of scope.
    ZCWindowServices::setShared(nullptr);
    ZCIdentityController::setSelectionSource({});
    controller->setIdentityDictionaries({});
}

// Checks a buddy's row and the list's footer together, first for single-entry lists and then for
// one buddy that changes in place.
TEST_F(ListCounterparts, BuddyRowsAndFooter)
{
    ZVNetworkUI *net = network(QStringLiteral("Hollow"), {"irc.hollow"});
    ZVConnectionUI *connection = connectionOn(net);
    ZVBuddyListUI *list = ZVBuddyListUI::sharedBuddyList();
    // The list is shared by the whole process, so it is emptied first to give the footer a known
    // start of zero.
    list->setPseudoPersonDictionaries({});
    EXPECT_EQ(list->footerString(), QStringLiteral("0 Friends, 0 Online"));

    struct Case
    {
        const char *what;
        QString content;
        QString network;
        QString online; // the online person's nickname; null when offline
        QString substring;
    };
    // The second line names the online nickname only where it differs from the content, and case
    // counts: "bob" against "Bob" gives "bob on Hollow", an equal nickname gives just the network.
    // A network identifier that cannot be found leaves the line empty.
    const Case cases[] = {
        {"online under another case", "Bob", net->description(), "bob", "bob on Hollow"},
        {"online under the same nickname", "Bob", net->description(), "Bob", "Hollow"},
        {"offline", "Bob", net->description(), QString(), "Hollow"},
        {"unknown network", "Bob", "no-such-network", QString(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Map entry{{QStringLiteral("description"), fresh("buddy")},
                  {QStringLiteral("content"), c.content},
                  {QStringLiteral("networkUUID"), c.network}};
        // Having a person dictionary is what makes the buddy online, so the key is left out
        // entirely for the offline cases. The person is marked authenticated, which the icon check
        // below relies on.
        if (!c.online.isNull())
            entry.insert(QStringLiteral("realPersonDictionary"), personDictionary(c.online, connection, true));
        // Replaces the whole list, so after each round it holds exactly this one entry and the
        // footer counts from one.
        list->setPseudoPersonDictionaries({entry});
        ASSERT_EQ(list->pseudoPersons().size(), 1);
        auto *buddy = qobject_cast<ZVBuddyUI *>(list->pseudoPersons().first());
        ASSERT_TRUE(buddy);
        const RBRepresentation row = buddy->representation();
        EXPECT_EQ(row.string(), c.content);
        EXPECT_EQ(row.substring(), c.substring);
        EXPECT_EQ(buddy->online(), !c.online.isNull());
        if (buddy->online()) {
            EXPECT_EQ(row.color(), QColor(Qt::black));
            EXPECT_EQ(row.secondaryIcon(), ZVListArtwork::authenticated());
            EXPECT_EQ(list->footerString(), QStringLiteral("1 Friend, 1 Online"));
        } else {
            // Offline rows are grey and carry no second icon; the colour is built from the same
            // float components so that the comparison is exact.
            EXPECT_EQ(row.color(), QColor::fromRgbF(0.45f, 0.45f, 0.45f, 1.0f));
            EXPECT_TRUE(row.secondaryIcon().isNull());
            EXPECT_EQ(list->footerString(), QStringLiteral("1 Friend, 0 Online"));
        }
    }

    // Going offline and back, and the nickname changing, redraw the row.
    auto *buddy = qobject_cast<ZVBuddyUI *>(list->pseudoPersons().first());
    // The buddy left over from the last round has an unknown network, so it is given a real one
    // before the texts are checked.
    buddy->setNetworkUUID(net->description());
    buddy->setRealPersonDictionary(personDictionary(QStringLiteral("bobby"), connection));
    EXPECT_EQ(buddy->representation().substring(), QStringLiteral("bobby on Hollow"));
    EXPECT_TRUE(buddy->representation().secondaryIcon().isNull()) << "not authenticated";
    // The nickname now equals the content, so the row drops the "on" form. The change is made on
    // the person's identity, not on the buddy, and must still reach the row.
    buddy->realPerson()->identity()->setNickname(QStringLiteral("Bob"));
    EXPECT_EQ(buddy->representation().substring(), QStringLiteral("Hollow"));
    // An empty dictionary takes the person away: the buddy goes offline and the footer's online
    // count falls back to zero.
    buddy->setRealPersonDictionary({});
    EXPECT_FALSE(buddy->online());
    EXPECT_EQ(list->footerString(), QStringLiteral("1 Friend, 0 Online"));

    // No address book here: a linked card gives no name, so the row shows the content.
    buddy->setAddressBookID(QStringLiteral("card-of-jane"));
    // The full name is empty while a card is linked, and the displayed content falls back to
    // "Bob". Once the link is cleared, the full name is the content again.
    EXPECT_EQ(buddy->fullname(), QString());
    EXPECT_EQ(buddy->displayedContent(), QStringLiteral("Bob"));
    buddy->setAddressBookID(QString());
    EXPECT_EQ(buddy->fullname(), QStringLiteral("Bob"));
    list->setPseudoPersonDictionaries({});
}

// Makes a filter that allows nothing unless its flags are listed, so the default is one that
// ignores everything.
Map filterDictionary(const QString &mask, const QString &networkID, const QStringList &allowed = {})
{
    Map filter{{QStringLiteral("description"), QStringLiteral("filter-%1").arg(ZVAbstractIPC::freshIdentifier())},
               {QStringLiteral("content"), mask},
               {QStringLiteral("networkUUID"), networkID}};
    // Each flag is written out as true or false, so no case depends on what a missing flag would
    // mean.
    for (const QString &flag : ZVAbstractPseudoPerson::FlagKeys)
        filter.insert(flag, allowed.contains(flag));
    return filter;
}

// Checks the filter list's footer for none, one and several entries, then the rows of a filter
// with a known network and one without.
TEST_F(ListCounterparts, FilterRowsAndFooter)
{
    ZVNetworkUI *net = network(QStringLiteral("Hollow"), {"irc.hollow"});
    ZVFilterListUI *list = ZVFilterListUI::sharedFilterList();
    for (int count : {0, 1, 3}) {
        List filters;
        for (int i = 0; i < count; ++i)
            filters.append(filterDictionary(QStringLiteral("*!*@spam%1").arg(i), net->description()));
        list->setPseudoPersonDictionaries(filters);
        // Only exactly one filter uses the singular; zero takes the plural, "0 Filters".
        EXPECT_EQ(list->footerString(), count == 1 ? QStringLiteral("1 Filter") : QStringLiteral("%1 Filters").arg(count));
    }
    list->setPseudoPersonDictionaries({filterDictionary(QStringLiteral("*!*@spam"), net->description()),
                                       filterDictionary(QStringLiteral("*!*@elsewhere"), QStringLiteral("nowhere"))});
    const RBRepresentation known = qobject_cast<ZVFilterUI *>(list->pseudoPersons().at(0))->representation();
    const RBRepresentation unknown = qobject_cast<ZVFilterUI *>(list->pseudoPersons().at(1))->representation();
    EXPECT_EQ(known.string(), QStringLiteral("*!*@spam"));
    EXPECT_EQ(known.substring(), QStringLiteral("Hollow"));
    EXPECT_EQ(known.icon(), ZVListArtwork::person16());
    EXPECT_EQ(unknown.string(), QStringLiteral("*!*@elsewhere"));
    // An unknown network leaves the second line empty, while the mask is still shown. QString
    // treats null and empty as equal, so either would pass.
    EXPECT_EQ(unknown.substring(), QString());
    list->setPseudoPersonDictionaries({});
}

// Checks the two menu titles that depend on the shared filter and buddy lists, for people on two
// different networks.
TEST_F(ListCounterparts, MenuTitlesOfBuddiesAndIgnoreRules)
{
    ZVNetworkUI *net = network(QStringLiteral("Hollow"), {"irc.hollow"});
    ZVNetworkUI *other = network(QStringLiteral("Other"), {"irc.other"});
    ZVConnectionUI *connection = connectionOn(net);
    ZVConnectionUI *elsewhere = connectionOn(other);
    ZCRuleController *rules = ZCRuleController::shared();
    ASSERT_TRUE(rules);
    ZVPersonUI *eve = ZVPersonUI::createCounterpartFromDictionary(personDictionary(QStringLiteral("eve"), connection), nullptr);
    // The person reaches its network through its connection and that connection's server. The
    // filter and buddy cases below compare networks, so there is no point in going on if this link
    // is broken.
    ASSERT_TRUE(eve && eve->network() == net);

    const QStringList all = ZVAbstractPseudoPerson::FlagKeys;
    const QString mask = QStringLiteral("eve!*@*");
    struct Case
    {
        const char *what;
        List filters;
        QString title;
    };
    // "Unignore" needs a matching filter on the person's own network with all eight flags off; a
    // single allowed flag brings back "Ignore". Where two filters match, the last one decides
    // alone and the flags are not merged: ignore-all followed by allow-all gives "Ignore", the
    // reverse order gives "Unignore".
    const Case cases[] = {
        {"no filter", {}, "Ignore"},
        {"all eight ignored", {filterDictionary(mask, net->description())}, "Unignore"},
        {"only CTCP allowed", {filterDictionary(mask, net->description(), {"ctcpAllowed"})}, "Ignore"},
        {"another network's filter", {filterDictionary(mask, other->description())}, "Ignore"},
        {"the later filter wins (allows all)",
         {filterDictionary(mask, net->description()), filterDictionary(QStringLiteral("*!*@host.example"), net->description(), all)},
         "Ignore"},
        {"the later filter wins (ignores all)",
         {filterDictionary(mask, net->description(), all), filterDictionary(QStringLiteral("*!*@host.example"), net->description())},
         "Unignore"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZVFilterListUI::sharedFilterList()->setPseudoPersonDictionaries(c.filters);
        EXPECT_EQ(rules->filterMenuItemTitleForPerson(eve), c.title);
    }

    // Editing a flag takes effect once the edit sheet closes.
    ZVFilterListUI::sharedFilterList()->setPseudoPersonDictionaries({filterDictionary(mask, net->description())});
    // Establishes the title before the edit, so that the later "Ignore" can only come from the
    // changed flag.
    EXPECT_EQ(rules->filterMenuItemTitleForPerson(eve), QStringLiteral("Unignore"));
    ZVFilterListUI::sharedFilterList()->pseudoPersons().first()->setCtcpAllowed(true);
    ZVFilterListUI::sharedFilterList()->endEditFilters();
    EXPECT_EQ(rules->filterMenuItemTitleForPerson(eve), QStringLiteral("Ignore"));
    ZVFilterListUI::sharedFilterList()->setPseudoPersonDictionaries({});

    // A buddy is known by its online person's nickname (any case) on the person's network.
    ZVBuddyListUI::sharedBuddyList()->setPseudoPersonDictionaries(
        {Map{{QStringLiteral("description"), fresh("buddy")},
             {QStringLiteral("content"), QStringLiteral("Eve")},
             {QStringLiteral("networkUUID"), net->description()},
             {QStringLiteral("realPersonDictionary"), personDictionary(QStringLiteral("EVE"), connection)}}});
    // The two people each miss one half of the match: this one has the right nickname on another
    // network, and mallory is on the right network under another nickname. Both must be offered
    // for adding.
    ZVPersonUI *eveElsewhere =
        ZVPersonUI::createCounterpartFromDictionary(personDictionary(QStringLiteral("eve"), elsewhere), nullptr);
    ZVPersonUI *mallory =
        ZVPersonUI::createCounterpartFromDictionary(personDictionary(QStringLiteral("mallory"), connection), nullptr);
    EXPECT_EQ(ZCRuleController::friendMenuItemTitleForPerson(eve), QStringLiteral("Remove from Buddies"));
    EXPECT_EQ(ZCRuleController::friendMenuItemTitleForPerson(eveElsewhere), QStringLiteral("Add to Buddies"));
    EXPECT_EQ(ZCRuleController::friendMenuItemTitleForPerson(mallory), QStringLiteral("Add to Buddies"));
    ZVBuddyListUI::sharedBuddyList()->setPseudoPersonDictionaries({});
}

// Checks a transfer's state and texts for each status and for different kinds of path, then counts
// the redraw requests that its changes cause.
TEST_F(ListCounterparts, TransferTexts)
{
    const Map bob{{QStringLiteral("description"), QStringLiteral("peer")},
                  {QStringLiteral("identityDictionary"), Map{{QStringLiteral("description"), QStringLiteral("peer-id")},
                                                            {QStringLiteral("nickname"), QStringLiteral("bob")}}}};
    struct Case
    {
        const char *what;
        Map attributes;
        bool active;
        QString type, big, small;
    };
    // Sizes are shown in steps of 1024: 2048 gives "2.00 KB", the speed 1536 gives "1.50 KB/s",
    // and 512 stays in bytes. The path has two dots so that a lost ending would show.
    const auto with = [&](bool upload, bool download, int status) {
        return Map{{ZVAbstractTransfer::PathKey, QStringLiteral("/home/u/report.final.pdf")},
                   {ZVAbstractTransfer::UploadKey, upload},
                   {ZVAbstractTransfer::DownloadKey, download},
                   {ZVAbstractTransfer::StatusKey, status},
                   {ZVAbstractTransfer::FinalSizeKey, quint64(2048)},
                   {ZVAbstractTransfer::TransferredSizeKey, quint64(512)},
                   {ZVAbstractTransfer::SpeedKey, 1536.0},
                   {ZVAbstractTransfer::PersonKey, bob}};
    };
    // A waiting offer's path is the name as offered.
    const auto named = [&](const char *name) {
        Map attributes = with(false, true, 2);
        // insert() replaces the path that is already in the map and leaves the other attributes
        // alone.
        attributes.insert(ZVAbstractTransfer::PathKey, QString::fromUtf8(name));
        return attributes;
    };
    // Statuses 1 and 2 count as active, the others not. Only an upload says "to"; a transfer that
    // is neither kind says "from" and is called "Transfer". The name is the last part of the path,
    // kept whole, so "~/.profile" becomes ".profile" and a name without an ending stays as it is.
    const Case cases[] = {
        {"complete upload", with(true, false, 0), false, "Upload", "report.final.pdf (to bob)", "Upload complete: 2.00 KB"},
        {"running download", with(false, true, 1), true, "Download", "report.final.pdf (from bob)",
         "512 bytes of 2.00 KB (1.50 KB/s)"},
        {"waiting", with(false, true, 2), true, "Download", "report.final.pdf (from bob)", "Waiting"},
        {"stopped", with(false, true, 3), false, "Download", "report.final.pdf (from bob)", "Download stopped"},
        {"failed upload", with(true, false, 4), false, "Upload", "report.final.pdf (to bob)", "The upload failed"},
        {"neither kind", with(false, false, 4), false, "Transfer", "report.final.pdf (from bob)", "The transfer failed"},
        {"dot file offered", named(".bashrc"), true, "Download", ".bashrc (from bob)", "Waiting"},
        {"offered with a path", named("~/.profile"), true, "Download", ".profile (from bob)", "Waiting"},
        {"no extension", named("/home/u/Downloads/rand20"), true, "Download", "rand20 (from bob)", "Waiting"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZVTransferUI *transfer = ZVTransferUI::createCounterpartFromDictionary(
            {{QStringLiteral("description"), fresh("transfer")}, {QStringLiteral("attributes"), c.attributes}});
        ASSERT_TRUE(transfer);
        EXPECT_EQ(transfer->isActive(), c.active);
        EXPECT_EQ(transfer->typeAsString(), c.type);
        EXPECT_EQ(transfer->bigDescription(), c.big);
        EXPECT_EQ(transfer->smallDescription(), c.small);
    }

    // Every change of the attributes redraws the window at once and once more a little later.
    ZVTransferUI *transfer = ZVTransferUI::createCounterpartFromDictionary(
        {{QStringLiteral("description"), fresh("transfer")}, {QStringLiteral("attributes"), with(true, false, 1)}});
    // Created before the first change, so that the delayed redraws land in it and run only when
    // the test moves the time on.
    ZVManualScheduler later;
    QSignalSpy refreshed(ZVTransferController::sharedInstance(), &ZVTransferController::refreshRequested);
    QSignalSpy attributes(transfer, &ZVAbstractTransfer::attributesChanged);
    transfer->setAttributes(with(true, false, 0));
    EXPECT_EQ(refreshed.count(), 1);
    // The second redraw is due at 0.1 seconds: nothing more may come at 0.09, and the remaining
    // 0.01 brings the count to two.
    later.advance(0.09);
    EXPECT_EQ(refreshed.count(), 1);
    later.advance(0.01);
    EXPECT_EQ(refreshed.count(), 2);
    // Replacing the info dictionary also redraws at once, which makes three, and leaves one more
    // delayed redraw for runAll() to find at the end.
    transfer->setInfoDictionary(with(true, false, 3));
    EXPECT_EQ(transfer->smallDescription(), QStringLiteral("Upload stopped"));
    EXPECT_EQ(attributes.count(), 1) << "the info dictionary replaces the attributes without a change notice";
    EXPECT_EQ(refreshed.count(), 3);
    EXPECT_EQ(later.runAll(), 1);
}

} // namespace

} // namespace list_counterparts_test
