// ctest-labels: network
// The inspector over a front end linked to a FakeAgent whose connection
// holds #a, #b and a query with bob: the pane sets follow the selection, the
// identity picker switches the connection's identity with a notice that can
// be turned off, and the pane controls send what they stand for.

#include "FakeAgent.h"

#include "support/ScriptedAlertPresenter.h"

#include "core/interface/windows/RBPanelWithPanes.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/windows/dialogs/ZVPropertiesPanel.h"
#include "gui/windows/dialogs/ZVPropertiesPanelForms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace properties_panel_test {

namespace {

// Runs the inspector against one FakeAgent that the whole suite shares: the suite set-up builds
// the snapshot, links the client and installs the inspector once. A test selects a chat, works a
// control, and reads from the agent's recorded calls what was sent; push() carries changes the
// other way. SetUp() clears the selection and that record, but not what earlier tests changed in
// the proxies. Sending is asynchronous, so results on the agent's side are waited for.
const QString kChangeSelector = QStringLiteral("client:didChangeValue:forKey:objectID:");

// Builds one chat entry of the snapshot. The topic sits under "2" in the attributes, and the
// settings are an object of their own named after the chat: "chat-a" gets "chat-a-set", the id
// under which a changed setting is later looked for.
QVariantMap chatDictionary(const QString &id, const QString &name, int index, const QString &topic, bool query = false)
{
    return {{QStringLiteral("description"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("isChannel"), !query},
            {QStringLiteral("isQuery"), query},
            {QStringLiteral("status"), 2},
            {QStringLiteral("importance"), query ? 2 : 1},
            {QStringLiteral("index"), index},
            {QStringLiteral("attributes"), QVariantMap{{QStringLiteral("2"), topic}}},
            {QStringLiteral("advancedSettings"), QVariantMap{{QStringLiteral("description"), id + QStringLiteral("-set")}}},
            {QStringLiteral("linesDictionary"),
             QVariantMap{{QStringLiteral("content"), QVariantList{}}, {QStringLiteral("pastcontent"), QVariantList{}}}}};
}

class Inspector : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        // Emptied before the inspector is installed, so nothing an earlier run stored under this
        // key carries over into the tests.
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("Inspector"), QVariantMap());
        agent = new FakeAgent;
        // toList() and toMap() hand out copies, so each changed level has to be put back into the
        // one above it: connection into connections, connections into the snapshot, and the
        // snapshot into the agent.
        QVariantMap snapshot = agent->snapshot;
        QVariantList identities = snapshot.value(QStringLiteral("identities")).toList();
        // A second identity for the picker. The identity button later shows it as "bert (bertie)",
        // the username followed by the candidate's nickname.
        identities.append(QVariantMap{
            {QStringLiteral("description"), QStringLiteral("id-2")},
            {QStringLiteral("username"), QStringLiteral("bert")},
            {QStringLiteral("candidateDictionaries"),
             QVariantList{QVariantMap{{QStringLiteral("description"), QStringLiteral("cand-2")},
                                      {QStringLiteral("nickname"), QStringLiteral("bertie")}}}}});
        snapshot.insert(QStringLiteral("identities"), identities);
        QVariantList connections = snapshot.value(QStringLiteral("connections")).toList();
        QVariantMap connection = connections.first().toMap();
        connection.insert(
            QStringLiteral("channelDictionaries"),
            QVariantList{chatDictionary(QStringLiteral("chat-a"), QStringLiteral("#a"), 0, QStringLiteral("all about a")),
                         chatDictionary(QStringLiteral("chat-b"), QStringLiteral("#b"), 1, QStringLiteral("all about b")),
                         chatDictionary(QStringLiteral("query-bob"), QStringLiteral("bob"), 2, QString(), true)});
        connections[0] = connection;
        snapshot.insert(QStringLiteral("connections"), connections);
        agent->snapshot = snapshot;
        // The agent listens first because the client needs its port. The snapshot was finished
        // before that, so the link cannot deliver a half-built one.
        ASSERT_TRUE(agent->listen());
        client = new ZVClientController;
        client->setAgentPort(agent->port());
        // This launcher starts nothing and reports failure, so the fake agent on the given port is
        // the only one to link to.
        client->setLauncher([](const QString &) { return false; });
        client->start();
        // First the link has to get as far as this call, then the front end has to finish
        // restoring. Before that the proxies the tests look up need not exist.
        ASSERT_TRUE(agent->waitForCall("setCanDetach:"));
        ASSERT_TRUE(QTest::qWaitFor([] { return ZCController::shared()->hasRestored(); }, 20000));
        ZVInspectorController::install();
    }
    static void TearDownTestSuite()
    {
        // The client goes first, while the agent at the other end of its link is still alive.
        delete client;
        delete agent;
    }

    // The order matters: clearing the selection may itself send something, so the recorded calls
    // are emptied last. The assertion guards panes(), which uses the inspector without a check.
    void SetUp() override
    {
        ASSERT_TRUE(inspector());
        select(nullptr);
        agent->calls.clear();
    }

    static ZVInspectorController *inspector() { return ZVInspectorController::sharedInstance(); }
    static ZVInspectorPanes *panes() { return inspector()->panes(); }
    // Looked up by id at each use and not cached; the result is null if no such proxy exists.
    static ZVConnectionUI *connection()
    {
        return qobject_cast<ZVConnectionUI *>(ZVConnectionUI::proxyWithConnectionID(QStringLiteral("conn-1")));
    }
    // An empty or null name stands for the connection's console. Other names must match exactly,
    // and an unknown one gives null.
    static ZVChannelUI *chat(const QString &name)
    {
        if (!connection())
            return nullptr;
        if (name.isEmpty())
            return qobject_cast<ZVChannelUI *>(connection()->console());
        for (ZVAbstractChannel *each : connection()->channels())
            if (each->name() == name)
                return qobject_cast<ZVChannelUI *>(each);
        return nullptr;
    }
    // The events are processed so that work the new selection has queued gets a turn before the
    // caller looks at the panes.
    static void select(ZVChannelUI *chosen)
    {
        ZCController::shared()->setSelectedChannel(chosen);
        QCoreApplication::processEvents();
    }

    // The values of the changes the front end sent for `key` of object `id`.
    static QVariantList sentChanges(const QString &key, const QString &id)
    {
        QVariantList out;
        // The arguments follow the selector's order: client, value, key, object id. The key is
        // therefore at 2, the id at 3 and the returned value at 1.
        for (const FakeAgent::Call &call : agent->calls)
            if (call.selector == kChangeSelector.toLatin1() && call.arguments.size() == 4
                && call.arguments.at(2).toString() == key && call.arguments.at(3).toString() == id)
                out.append(call.arguments.at(1));
        return out;
    }
    // The command lines the connection's twin was asked to send.
    static QStringList sentLines()
    {
        QStringList out;
        // Matched by the end of the selector, so whatever stands before "_processOutgoingLine:"
        // does not matter.
        for (const FakeAgent::Call &call : agent->calls)
            if (call.selector.endsWith("_processOutgoingLine:") && !call.arguments.isEmpty())
                out.append(call.arguments.first().toString());
        return out;
    }
    // Chooses the identity in the picker menu, as the user does.
    static void chooseIdentity(const QString &id)
    {
        QMenu *menu = ZVUIGlobals::identityController()->identityPicker();
        // The menu is not really opened here, so the signal that an opening would send is emitted
        // by hand before the actions are read.
        emit menu->aboutToShow();
        for (QAction *item : menu->actions()) {
            // Items that carry no identity, such as separators, cast to null and are passed over.
            auto *identity = qobject_cast<ZVAbstractSelfIdentity *>(item->data().value<QObject *>());
            if (identity && identity->description() == id) {
                item->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no item for " << id.toStdString();
    }

    // Created in SetUpTestSuite() and deleted in TearDownTestSuite(); inline lets the definition
    // stand inside the class.
    static inline FakeAgent *agent = nullptr;
    static inline ZVClientController *client = nullptr;
};

// One pane as the user sees it: label, whether it is open, and whether its bar has an icon. The
// defaulted comparison lets whole vectors be compared at once.
struct PaneLine
{
    QString title;
    bool expanded;
    bool icon;
    bool operator==(const PaneLine &) const = default;
};

// GoogleTest finds this by its name and prints the fields when a comparison fails. The quotes make
// trailing blanks in a title visible.
void PrintTo(const PaneLine &line, std::ostream *os)
{
    *os << '"' << line.title.toStdString() << "\" " << line.expanded << line.icon;
}

// Keeps the outline's own order, which the comparisons rely on. Without an outline the result is
// empty, which matches none of the expected sets.
std::vector<PaneLine> shownPanes()
{
    std::vector<PaneLine> out;
    RBCollapsibleOutline *outline = ZVInspectorController::sharedInstance()->inspector()->outlineView();
    if (outline)
        for (RBCollapsiblePane *pane : outline->panes())
            out.push_back({pane->label(), pane->isExpanded(), !pane->disclosureBar()->icon().isNull()});
    return out;
}

TEST_F(Inspector, PaneSetsFollowTheSelection)
{
    // With nothing selected there is still one pane: open, without a label and without an icon.
    const std::vector<PaneLine> nothing{{QString(), true, false}};
    // Labels are compared exactly, trailing blanks included: "Modes " here and "Modes" in the
    // channel set are different strings.
    const std::vector<PaneLine> connectionSet{{"Connection", true, false},
                                              {"General", true, true},
                                              {"Channels", true, true},
                                              {"Automatic Execution ", false, true},
                                              {"Highlights ", false, true},
                                              {"Modes ", false, true},
                                              {"Advanced ", false, true}};
    const std::vector<PaneLine> channelSet{{"Channel", true, false},      {"Topic", true, true},
                                           {"Automatic Execution", false, true}, {"Highlights", false, true},
                                           {"Modes", false, true},        {"Advanced", false, true}};
    const std::vector<PaneLine> querySet{{"Query", true, false}, {"Advanced  ", true, true}};

    // Null and empty strings mean different things here. A null chat selects nothing while ""
    // selects the console, and a null topic skips the topic check.
    struct Case
    {
        const char *what;
        QString chat; // "" the console, null nothing
        int mode;
        bool visible;
        const std::vector<PaneLine> *panes; // null: no new set is loaded
        QString topic;
    };
    // The order is part of the test: #b comes straight after #a, so the channel set is already
    // loaded and only its contents should change.
    const Case cases[] = {
        {"the console inspects its connection", QStringLiteral(""), 2, true, &connectionSet, {}},
        {"a channel", QStringLiteral("#a"), 3, true, &channelSet, QStringLiteral("all about a")},
        {"a second channel keeps the set; the panes follow it", QStringLiteral("#b"), 3, true, nullptr,
         QStringLiteral("all about b")},
        {"a query", QStringLiteral("bob"), 4, true, &querySet, {}},
        {"nothing", QString(), 1, false, &nothing, {}},
    };
    QSignalSpy loaded(inspector()->inspector(), &RBInspector::panesLoaded);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZVChannelUI *chosen = c.chat.isNull() ? nullptr : chat(c.chat);
        // Without this, a chat that could not be found would be null and would quietly be tested
        // as an empty selection.
        ASSERT_EQ(chosen == nullptr, c.chat.isNull());
        // Counted before the selection, so a set loaded during select() is noticed as well as one
        // that arrives later.
        const int before = loaded.count();
        select(chosen);
        EXPECT_EQ(inspector()->mode(), c.mode);
        EXPECT_EQ(inspector()->channelStuffVisible(), c.visible);
        if (c.panes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > before; }, 5000));
            EXPECT_EQ(shownPanes(), *c.panes);
        } else {
            // Another round of events gives an unwanted reload the chance to show up before the
            // count is compared.
            QCoreApplication::processEvents();
            EXPECT_EQ(loaded.count(), before);
        }
        if (!c.topic.isNull()) {
            EXPECT_EQ(panes()->topicField->text(), c.topic);
        }
    }
    EXPECT_EQ(panes()->chat(), nullptr);
    EXPECT_FALSE(panes()->topicField->isEnabled());

    // "Edit Connection..." on a selected channel: the connection set, shown.
    select(chat(QStringLiteral("#a")));
    ZCWindowServices::shared()->inspect(connection());
    // Mode 2 is the connection set, although the selected chat is a channel, which by itself would
    // give mode 3.
    EXPECT_EQ(inspector()->mode(), 2);
    EXPECT_TRUE(inspector()->inspector()->mainWindow()->isVisible());
    EXPECT_EQ(panes()->connection(), connection());
    inspector()->inspector()->hide();
    // A chat page asks for it.
    emit ZVPageRequests::shared()->inspectorRequested();
    EXPECT_TRUE(inspector()->inspector()->mainWindow()->isVisible());
    inspector()->inspector()->hide();
}

TEST_F(Inspector, AnotherIdentityIsNoticedOnceAndNeverAfterTheBoxIsTicked)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // A leftover true would silence the notices this test counts, so the flag is set to false here
    // and again at the end.
    defaults->setValue(QStringLiteral("SuppressIdentityDialog"), false);
    ScriptedAlertPresenter presenter;
    // One answer for each expected notice: the first leaves the box clear, the second ticks it.
    presenter.answers = {ScriptedAlertPresenter::Answer::withSuppression(0, false),
                         ScriptedAlertPresenter::Answer::withSuppression(0, true)};

    // Outside connection mode nothing changes.
    select(chat(QStringLiteral("#a")));
    chooseIdentity(QStringLiteral("id-2"));
    // There is no event to wait for when nothing should happen, so a wrongly sent change gets a
    // short time to arrive.
    QTest::qWait(50);
    EXPECT_TRUE(sentChanges(QStringLiteral("nextIdentityDictionary"), QStringLiteral("conn-1")).isEmpty());

    select(chat(QString()));
    ASSERT_EQ(inspector()->mode(), 2);
    ASSERT_EQ(connection()->status(), ZVStatusConnected);
    EXPECT_EQ(panes()->identityButton->text(), QStringLiteral("alice (alice)"));
    chooseIdentity(QStringLiteral("id-2"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.at(0).messageText, QStringLiteral("You have switched identities"));
    EXPECT_EQ(presenter.alerts.at(0).informativeText,
              QStringLiteral("Your preferred identity for connection \"Example\" has changed. This will take effect "
                             "next time you connect."));
    EXPECT_EQ(presenter.alerts.at(0).buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(presenter.alerts.at(0).showsSuppressionButton);
    // The notice was answered with the box clear, so the next switch must show it again.
    EXPECT_FALSE(defaults->boolValue(QStringLiteral("SuppressIdentityDialog")));
    // Only the next identity changes while connected, and it reaches the agent.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !sentChanges(QStringLiteral("nextIdentityDictionary"), QStringLiteral("conn-1")).isEmpty(); },
        10000));
    // The change carries the whole identity dictionary; its description is enough to tell which
    // identity was sent.
    EXPECT_EQ(sentChanges(QStringLiteral("nextIdentityDictionary"), QStringLiteral("conn-1"))
                  .first()
                  .toMap()
                  .value(QStringLiteral("description")),
              QStringLiteral("id-2"));
    // A connection that is up keeps the identity it is using: current stays id-1 while next
    // becomes id-2.
    EXPECT_TRUE(sentChanges(QStringLiteral("currentIdentityDictionary"), QStringLiteral("conn-1")).isEmpty());
    EXPECT_EQ(connection()->nextIdentity()->description(), QStringLiteral("id-2"));
    EXPECT_EQ(connection()->currentIdentity()->description(), QStringLiteral("id-1"));
    EXPECT_EQ(panes()->identityButton->text(), QStringLiteral("bert (bertie)"));

    // The identity already chosen: no notice.
    chooseIdentity(QStringLiteral("id-2"));
    // The comparison is with the next identity, not the current one. Next is already id-2, so
    // choosing id-2 is no change even though id-1 is in use.
    EXPECT_EQ(presenter.alerts.size(), 1);
    // Another one: the notice, whose ticked box is kept ...
    chooseIdentity(QStringLiteral("id-1"));
    // Choosing id-1 does count as a switch, although it is the current identity, because next was
    // id-2.
    EXPECT_EQ(presenter.alerts.size(), 2);
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("SuppressIdentityDialog")));
    // ... so that no notice follows any more.
    chooseIdentity(QStringLiteral("id-2"));
    EXPECT_EQ(presenter.alerts.size(), 2);
    // Suppression silences the notice only; the identity is still switched.
    EXPECT_EQ(connection()->nextIdentity()->description(), QStringLiteral("id-2"));
    defaults->setValue(QStringLiteral("SuppressIdentityDialog"), false);
}

// The modes pane follows the modes the agent learns for the channel (as
// from the server's mode reply after the join), with nothing typed: the
// boxes, the limit and the mode string, and a key that is gone.
TEST_F(Inspector, TheModesPaneFollowsTheModesTheAgentLearns)
{
    select(chat(QStringLiteral("#b")));
    ZVInspectorPanes *p = panes();
    p->channel0->show();
    p->channel4->show();
    // Finds a box by the mode letter in its label, such as "(+n)". The result is null if there is
    // none, which the assertion below rules out for the three letters used.
    auto box = [&](const QString &letter) -> QCheckBox * {
        for (QCheckBox *each : p->channel4->findChildren<QCheckBox *>())
            if (each->text().contains(QStringLiteral("(+%1)").arg(letter)))
                return each;
        return nullptr;
    };
    // The mode string is recognised by its leading plus sign. An empty result means no such label
    // was found.
    auto modeString = [&] {
        for (QLabel *label : p->channel0->findChildren<QLabel *>())
            if (label->text().startsWith(QLatin1Char('+')))
                return label->text();
        return QString();
    };
    ASSERT_TRUE(box("n") && box("t") && box("m"));
    // Passes value, key and object id in the selector's order. The change crosses the link, so its
    // effect on the pane has to be waited for.
    auto learn = [&](const QVariant &value, const QString &key) {
        agent->push("agentDidChangeValue:forKey:objectID:", {value, key, QStringLiteral("chat-b")});
    };

    // Joined with a key: the key is assumed.
    learn(QStringLiteral("assumed"), QStringLiteral("password"));
    // The attributes are sent as a whole map, so the topic under "2" is repeated with every
    // change. The mode letters are under "5".
    learn(QVariantMap{{QStringLiteral("2"), QStringLiteral("all about b")}, {QStringLiteral("5"), QVariantList{QStringLiteral("k")}}},
          QStringLiteral("attributes"));
    // The key is set but shown as asterisks; its text must not appear in the mode string.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modeString() == QStringLiteral("+k ***"); }, 10000)) << modeString().toStdString();
    // The server's reply: +ntl 12 and no key.
    learn(QVariantMap{{QStringLiteral("2"), QStringLiteral("all about b")},
                      {QStringLiteral("1"), QStringLiteral("12")},
                      {QStringLiteral("5"), QVariantList{QStringLiteral("l"), QStringLiteral("n"), QStringLiteral("t")}}},
          QStringLiteral("attributes"));
    // An empty password takes the key away; until then the earlier "assumed" would still be held.
    learn(QString(), QStringLiteral("password"));
    // The letters l, n and t follow the plus sign in the order sent, and then comes the limit from
    // "1", which gives "+lnt 12".
    ASSERT_TRUE(QTest::qWaitFor([&] { return modeString() == QStringLiteral("+lnt 12"); }, 10000)) << modeString().toStdString();
    EXPECT_TRUE(box("n")->isChecked());
    EXPECT_TRUE(box("t")->isChecked());
    EXPECT_FALSE(box("m")->isChecked());
    EXPECT_EQ(p->limitField->value(), 12);
    EXPECT_TRUE(p->keyField->lineEdit()->text().isEmpty());
    p->channel4->hide();
    p->channel0->hide();
}

TEST_F(Inspector, PaneControlsSendWhatTheyStandFor)
{
    select(chat(QStringLiteral("#a")));
    ZVInspectorPanes *p = panes();
    p->channel4->show();

    // Secrets are hidden until shown.
    for (ZVSecretField *secret : {p->keyField, p->channelFishKey, p->queryFishKey}) {
        // Checked before and after the toggle: the text is masked at first, readable while the
        // toggle is on, and masked again afterwards.
        EXPECT_EQ(secret->lineEdit()->echoMode(), QLineEdit::Password);
        secret->showToggle()->setChecked(true);
        EXPECT_EQ(secret->lineEdit()->echoMode(), QLineEdit::Normal);
        secret->showToggle()->setChecked(false);
        EXPECT_EQ(secret->lineEdit()->echoMode(), QLineEdit::Password);
    }

    // A mode box and the key: command lines for #a.
    QCheckBox *moderated = nullptr;
    for (QCheckBox *box : p->channel4->findChildren<QCheckBox *>())
        if (box->text().contains(QStringLiteral("+m")))
            moderated = box;
    ASSERT_TRUE(moderated);
    // click() acts as the user's press and sends the clicked signal, which setChecked() would not.
    moderated->click();
    QLineEdit *key = p->keyField->lineEdit();
    key->setText(QStringLiteral("sesame"));
    // Setting the text from code does not count as finishing the edit, so the signal that Return
    // or leaving the field would send is emitted by hand.
    emit key->editingFinished();
    // Waits for both lines and then compares the whole list, so a wrong order fails as well as a
    // wrong text.
    ASSERT_TRUE(QTest::qWaitFor([] { return sentLines().size() >= 2; }, 10000));
    EXPECT_EQ(sentLines(), (QStringList{QStringLiteral("RAW MODE #a +m"), QStringLiteral("RAW MODE #a +k sesame")}));

    // An autoexec line goes to the agent as the chat's whole list.
    ZVInspectorListEditor *autoexec = p->channelAutoexec;
    // The list is empty at first, so the row made by the add button is row 0; it is then filled in
    // as if typed.
    autoexec->addButton()->click();
    QListWidgetItem *item = autoexec->list()->item(0);
    ASSERT_TRUE(item);
    item->setText(QStringLiteral("MODE #a +v bob"));
    // One dictionary per line, with the line under "content".
    const QVariantList expected{QVariantMap{{QStringLiteral("content"), QStringLiteral("MODE #a +v bob")}}};
    // The proxy has the new list at once, while the agent gets it over the link a little later.
    EXPECT_EQ(chat(QStringLiteral("#a"))->autoexecDictionaries(), expected);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !sentChanges(QStringLiteral("autoexecDictionaries"), QStringLiteral("chat-a")).isEmpty(); }, 10000));
    EXPECT_EQ(sentChanges(QStringLiteral("autoexecDictionaries"), QStringLiteral("chat-a")).last().toList(), expected);
    // The second channel shows its own (empty) list.
    select(chat(QStringLiteral("#b")));
    // One editor widget serves all channels. The line typed for #a must not linger here, and it
    // comes back from the chat's own list when #a is selected again.
    EXPECT_EQ(autoexec->list()->count(), 0);
    select(chat(QStringLiteral("#a")));
    EXPECT_EQ(autoexec->texts(), QStringList{QStringLiteral("MODE #a +v bob")});
    // Removing it sends the empty list.
    autoexec->list()->setCurrentRow(0);
    // The row was made current first so that the button has a line to remove.
    autoexec->removeButton()->click();
    EXPECT_TRUE(chat(QStringLiteral("#a"))->autoexecDictionaries().isEmpty());

    // Both encoding pop-ups offer every encoding; a choice is a directed change.
    for (QComboBox *popup : {p->channelEncodingPopup, p->connectionEncodingPopup}) {
        int separators = 0;
        // Separators take up rows of their own, so they are counted apart: 60 rows are 47
        // encodings and 13 separators.
        for (int i = 0; i < popup->count(); ++i)
            separators += popup->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
        EXPECT_EQ(popup->count() - separators, 47);
        EXPECT_EQ(separators, 13);
    }
    QComboBox *encoding = p->connectionEncodingPopup;
    const int latin1 = encoding->findText(QStringLiteral("Western (ISO Latin 1)"));
    // findText() gives -1 for a missing text, and that must not be used as an index below.
    ASSERT_GE(latin1, 0);
    // Changing the index from code does not send activated(), which Qt keeps for a choice by the
    // user, so it is emitted separately.
    encoding->setCurrentIndex(latin1);
    emit encoding->activated(latin1);
    ASSERT_TRUE(QTest::qWaitFor([] { return !sentChanges(QStringLiteral("encoding"), QStringLiteral("conn-1")).isEmpty(); },
                                10000));
    // What is sent is the number held in the item's data, not its title. Both sides are compared
    // as unsigned 64-bit values.
    EXPECT_EQ(sentChanges(QStringLiteral("encoding"), QStringLiteral("conn-1")).last().toULongLong(),
              encoding->itemData(latin1).toULongLong());
    EXPECT_EQ(connection()->encoding(), encoding->itemData(latin1).toULongLong());

    // A channel setting is a directed change of the chat's settings.
    QCheckBox *mute = nullptr;
    for (QCheckBox *box : p->channel5->findChildren<QCheckBox *>())
        if (box->text() == QStringLiteral("Mute sounds"))
            mute = box;
    ASSERT_TRUE(mute);
    mute->click();
    // The change is addressed to the settings object "chat-a-set", not to the chat "chat-a"
    // itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !sentChanges(QStringLiteral("muteSounds"), QStringLiteral("chat-a-set")).isEmpty(); }, 10000));
    EXPECT_EQ(sentChanges(QStringLiteral("muteSounds"), QStringLiteral("chat-a-set")).last(), QVariant(true));

    // The ban list of the selected channel, the proxy of its connection.
    ZCWindowServices *windows = ZCWindowServices::shared();
    // Empties the record of window requests, so that the comparison below sees only the two button
    // presses.
    windows->clearCalls();
    p->banlistButton->click();
    p->proxyButton->click();
    // The two buttons act on different objects: the ban list is opened for the chat, the proxy
    // editor for the connection that chat belongs to.
    EXPECT_EQ(windows->calls(), (QStringList{QStringLiteral("openEditor ZVBanlistController chat-a"),
                                             QStringLiteral("openEditor ZVProxyEditor conn-1")}));
    p->channel4->hide();
}

} // namespace

} // namespace properties_panel_test
