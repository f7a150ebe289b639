// ctest-labels: network
// The "Identities" page offscreen with the real agent program linked (and,
// for identities in use, a test ngircd): a new identity comes from the
// agent and is selected once its reply arrives; edits, avatars and
// nickname candidates reach the agent; the last identity stays; an identity
// that online connections use now or next is not removed, with the one-
// and two-connection texts.

#include "tests/gui/preferences/PaneScene.h"

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "gui/AgentInChannel.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/preferences/pages/ZVIdentityPreferencePane.h"
#include "support/ScriptedAlertPresenter.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace identity_pane_test {

namespace {

ZCIdentityController *identities() { return ZVUIGlobals::identityController(); }

// The agent's own list of identity dictionaries, asked over the link.
QVariantList agentIdentities()
{
    QVariantList answer;
    bool arrived = false;
    // The reply is delivered while qWaitFor runs the event loop. `arrived` is separate from the
    // list so that an empty answer still counts as an answer. A timeout records a failure but does
    // not end the test, and the caller then gets an empty list.
    ZVUIGlobals::sendToAgent("identityDictionaries", {}, [&](const QVariant &value) {
        answer = value.toList();
        arrived = true;
    });
    if (!QTest::qWaitFor([&] { return arrived; }, 30000))
        ADD_FAILURE() << "no answer from the agent";
    return answer;
}

// Looks the identity up by its "description" value and returns an empty map when the agent has
// none. Each call asks the agent again, so callers can poll it until an edit has arrived.
QVariantMap agentIdentity(const QString &identifier)
{
    for (const QVariant &entry : agentIdentities())
        if (entry.toMap().value(QStringLiteral("description")).toString() == identifier)
            return entry.toMap();
    return {};
}

// The pages are installed once for the suite, and the window is closed after each test. Opening is
// left to the tests rather than to SetUp, because each of them first links an agent and only then
// calls open().
class IdentityPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { PaneScene::install(); }
    void TearDown() override { PaneScene::close(window); }

    void open()
    {
        // As the identity menu's "Edit..." opens it.
        identities()->editIdentities(nullptr);
        // The ASSERTs here return from open() only, not from the test that called it. That is why
        // each test checks HasFatalFailure() right afterwards, before it uses `pane`.
        window = qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
        ASSERT_TRUE(window);
        pane = qobject_cast<ZVIdentityPreferencePane *>(window->activePane());
        ASSERT_TRUE(pane);
        ASSERT_TRUE(pane->identitiesTableView()->isVisible());
    }

    // The page's button with the tooltip `tip`.
    QPushButton *button(const QString &tip) const
    {
        for (QPushButton *found : pane->mainView()->findChildren<QPushButton *>())
            if (found->toolTip() == tip)
                return found;
        return nullptr;
    }

    // Clicks "+" and waits for the agent's identity to be selected.
    ZVAbstractSelfIdentity *addIdentity()
    {
        // Counted before the click, since the new identity is added only when the agent's reply
        // arrives.
        const qsizetype before = identities()->identities().size();
        QTest::mouseClick(button(QStringLiteral("Add an identity")), Qt::LeftButton);
        // Waits for both effects of the reply: the list is one longer, and the page has selected
        // its last entry. With one identity before, that means two in the list and the second
        // selected. A timeout returns null, which the tests assert on.
        const bool added = QTest::qWaitFor(
            [&] {
                return identities()->identities().size() == before + 1
                    && pane->selectedIdentity() == identities()->identities().last();
            },
            30000);
        return added ? pane->selectedIdentity() : nullptr;
    }

    void selectRow(int row)
    {
        QListView *list = pane->identitiesTableView();
        list->setCurrentIndex(list->model()->index(row, 0));
    }

    QPointer<ZVPreferencesWindow> window;
    ZVIdentityPreferencePane *pane = nullptr;
};

TEST_F(IdentityPane, ANewIdentityFromTheAgentIsSelectedAndItsEditsReachTheAgent)
{
    AgentProgram agent;
    ZVClientController client;
    // link() returns only once the client is linked and the controller has restored, so the
    // identity list is filled before the page opens.
    const QString problem = PaneScene::link(agent, client);
    ASSERT_TRUE(problem.isEmpty()) << qPrintable(problem);
    open();
    ASSERT_FALSE(HasFatalFailure());

    // The agent's one default identity: selected, and it stays.
    ASSERT_EQ(identities()->identities().size(), 1);
    EXPECT_EQ(pane->selectedIdentity(), identities()->identities().first());
    EXPECT_FALSE(pane->removeIdentityButton()->isEnabled());
    ScriptedAlertPresenter presenter;
    // Calling the method directly goes around the disabled button, so this shows that the method
    // itself keeps the last identity and does so without asking anything.
    pane->removeIdentity();
    EXPECT_EQ(identities()->identities().size(), 1);
    EXPECT_TRUE(presenter.questions.isEmpty());

    ZVAbstractSelfIdentity *made = addIdentity();
    ASSERT_TRUE(made) << qPrintable(agent.output());
    EXPECT_EQ(pane->identitiesTableView()->currentIndex().row(), 1);
    EXPECT_TRUE(pane->removeIdentityButton()->isEnabled());
    // The same string identifies the identity on both sides, so it serves to find the agent's copy
    // in the checks below.
    const QString id = made->description();
    EXPECT_FALSE(agentIdentity(id).isEmpty());

    // The fields edit the selected identity, and the edit reaches the agent.
    QLineEdit *username = pane->usernameField();
    username->setFocus();
    // Selecting everything makes the typed text replace the old name instead of adding to it, and
    // Return commits the edit. The local object is checked at once, while the agent's copy is
    // polled because it changes over the link.
    username->selectAll();
    QTest::keyClicks(username, QStringLiteral("ann"));
    QTest::keyClick(username, Qt::Key_Return);
    EXPECT_EQ(made->username(), QStringLiteral("ann"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return agentIdentity(id).value(QStringLiteral("username")) == QStringLiteral("ann"); }, 30000));

    // An avatar from a picture file: at most 128 x 128, on both sides.
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("me.png"));
    // The longer side is scaled to 128 and the ratio is kept: 200 * 128 / 300 is 85.3, hence the
    // expected 128 x 85.
    QImage big(300, 200, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    ASSERT_TRUE(big.save(picture));
    ASSERT_TRUE(pane->setAvatarFromFile(picture));
    EXPECT_EQ(QImage::fromData(made->avatarData()).size(), QSize(128, 85));
    // Compares the encoded bytes, not just the size, so the agent must hold exactly the picture
    // data that this side holds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return agentIdentity(id).value(QStringLiteral("avatarData")).toByteArray() == made->avatarData(); },
        30000));
    EXPECT_FALSE(pane->setAvatarFromFile(folder.filePath(QStringLiteral("none.png"))));

    // A nickname candidate comes from the agent; its password shows as dots.
    QTableView *candidates = pane->candidatesTableView();
    // `before` is checked against the identity's own candidates, so it is both the old count and
    // the row of the candidate added next.
    const int before = candidates->model()->rowCount();
    ASSERT_EQ(made->candidates().size(), before);
    QTest::mouseClick(button(QStringLiteral("Add a nickname")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return candidates->model()->rowCount() == before + 1; }, 30000));
    ASSERT_EQ(made->candidates().size(), before + 1);
    // Column 1 is the password. The model shows one bullet per character, six for "s3cret", while
    // the candidate itself keeps the text as typed.
    const QModelIndex password = candidates->model()->index(before, 1);
    EXPECT_TRUE(candidates->model()->setData(password, QStringLiteral("s3cret")));
    EXPECT_EQ(password.data().toString(), QString(6, QChar(0x2022)));
    EXPECT_EQ(made->candidates().last()->nickserv(), QStringLiteral("s3cret"));
    auto agentCandidates = [&] { return agentIdentity(id).value(QStringLiteral("candidateDictionaries")).toList(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return agentCandidates().size() == before + 1; }, 30000));
    // The added candidate sits at row `before`, so removing it brings the table and the agent's
    // list back to their old size.
    candidates->selectRow(before);
    QTest::mouseClick(button(QStringLiteral("Remove the selected nickname")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return candidates->model()->rowCount() == before; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return agentCandidates().size() == before; }, 30000));

    // Removed when no connection uses it: gone on both sides.
    QTest::mouseClick(pane->removeIdentityButton(), Qt::LeftButton);
    EXPECT_TRUE(presenter.questions.isEmpty());
    EXPECT_EQ(identities()->identities().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return agentIdentities().size() == 1; }, 30000));
    EXPECT_FALSE(pane->removeIdentityButton()->isEnabled());
}

TEST_F(IdentityPane, AnIdentityThatOnlineConnectionsUseNowOrNextIsNotRemoved)
{
    AgentInChannel scene;
    const QString problem = scene.start();
    ASSERT_TRUE(problem.isEmpty()) << qPrintable(problem);
    open();
    ASSERT_FALSE(HasFatalFailure());
    // A second identity is needed here: with only one, the remove button is disabled and the
    // in-use check could not be reached through it.
    ZVAbstractSelfIdentity *spare = addIdentity();
    ASSERT_TRUE(spare);
    ZVAbstractSelfIdentity *used = identities()->identities().first();
    ASSERT_TRUE(scene.connection->currentIdentity());
    ASSERT_EQ(scene.connection->currentIdentity()->description(), used->description());
    const ZVAbstractServer *server = scene.connection->server();
    ASSERT_TRUE(server && server->network());
    const QString network = server->network()->name();

    ScriptedAlertPresenter presenter;
    // Joins title and text so that one comparison covers both. value() gives an empty alert for an
    // index out of range, so a missing alert shows up as "|" instead of stopping the program.
    auto refusal = [&](int index) {
        return presenter.alerts.value(index).messageText + QLatin1Char('|') + presenter.alerts.value(index).informativeText;
    };
    // addIdentity() left the spare selected, so the selection moves back to the identity in use.
    selectRow(0);
    QTest::mouseClick(pane->removeIdentityButton(), Qt::LeftButton);
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(refusal(0), QStringLiteral("This identity is in use.|The connection \"%1\" is currently using this "
                                         "identity. Please either disconnect it or switch identities before deleting it.")
                              .arg(network));

    // A second online connection with it.
    ASSERT_TRUE(ZVUIGlobals::sendToAgent(
        "handleURL:", {QStringLiteral("irc://localhost:%1/").arg(scene.server.port())}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int connected = 0;
            // Each comparison adds 0 or 1, so the wait ends only when exactly two connections are
            // connected.
            for (ZVAbstractConnection *connection : ZVUIGlobals::connectionController()->connections())
                connected += connection->status() == ZVStatusConnected;
            return connected == 2;
        },
        30000))
        << qPrintable(scene.agent.output());
    // Row 0 is still selected after the refusal. With two users the text gives their number
    // instead of a network name.
    QTest::mouseClick(pane->removeIdentityButton(), Qt::LeftButton);
    ASSERT_EQ(presenter.alerts.size(), 2);
    EXPECT_EQ(refusal(1), QStringLiteral("This identity is in use.|2 online connections are using this identity. "
                                         "Please either disconnect them or switch identities before deleting it."));

    // The identity a connection will use next counts too.
    scene.connection->startDirectingKVOCommunication();
    // The spare's dictionary has to resolve to the spare object itself, which the assertion after
    // this block confirms before the refusal is tested.
    scene.connection->setNextIdentityDictionary(spare->dictionary());
    scene.connection->stopDirectingKVOCommunication();
    ASSERT_EQ(scene.connection->nextIdentity(), spare);
    // Row 1 is the spare, which no connection uses now and only this one will use next. One user
    // means the text that names the connection again.
    selectRow(1);
    QTest::mouseClick(pane->removeIdentityButton(), Qt::LeftButton);
    ASSERT_EQ(presenter.alerts.size(), 3);
    EXPECT_TRUE(refusal(2).contains(QStringLiteral("The connection \"%1\"").arg(network))) << qPrintable(refusal(2));

    // After three refusals both identities must remain, here and in the agent's own list.
    EXPECT_EQ(identities()->identities().size(), 2);
    EXPECT_EQ(agentIdentities().size(), 2);
}

} // namespace

} // namespace identity_pane_test
