// ctest-labels: network
// The proxy sheet on a connection of the real agent program: OK stores the
// seven fields in the agent's connection (the password in the credential
// store, never in the stored connection list); Cancel after edits changes
// nothing.

#include "tests/gui/windows/StoredTexts.h"

#include "gui/AgentInChannel.h"

#include "core/model/directory/ZVAbstractProxy.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/windows/dialogs/ZVProxyEditor.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace proxy_editor_agent_test {

namespace {

// Replaces whatever the field holds using key events, so the editor sees the input as it would
// from a keyboard. With everything selected, a single Backspace clears the field, and in an empty
// field it does nothing.
void type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Runs one agent through two rounds on the same connection, first OK and then Cancel. It checks
// the front end's proxy object after each round and reads the stored files only once the agent has
// quit. The second round depends on the values the first one stored.
TEST(ProxyEditorWithAgent, OkStoresTheFieldsAndCancelChangesNothing)
{
    AgentInChannel scene;
    const QString failure = scene.start();
    // An empty string means the scene started; otherwise it holds the reason, and the test ends
    // here.
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVProxyEditor::install();
    ZVProxyEditor *editor = ZVProxyEditor::shared();
    ZVAbstractProxy *proxy = scene.connection->proxy();
    ASSERT_TRUE(proxy);
    EXPECT_FALSE(proxy->enabled());

    // The four types by name.
    QStringList types;
    for (int i = 0; i < editor->typePopup()->count(); ++i) {
        types << editor->typePopup()->itemText(i);
        // Each item's data equals its row, so choosing row 3 below selects SOCKS 5 and row 0
        // selects HTTP.
        EXPECT_EQ(editor->typePopup()->itemData(i).toInt(), i);
    }
    EXPECT_EQ(types, (QStringList{QStringLiteral("HTTP"), QStringLiteral("HTTPS"), QStringLiteral("SOCKS 4"),
                                  QStringLiteral("SOCKS 5")}));

    ZVWindowServices::installed()->openEditor(QStringLiteral("ZVProxyEditor"), scene.connection);
    ASSERT_EQ(editor->connection(), scene.connection);
    EXPECT_EQ(ZVWindowServices::installed()->editedObject(QStringLiteral("ZVProxyEditor")), scene.connection);
    ASSERT_TRUE(editor->window()->isVisible());
    editor->window()->activateWindow();
    EXPECT_EQ(editor->passwordField()->echoMode(), QLineEdit::Password);
    // The proxy was checked to be disabled above, so one click turns it on.
    editor->enabledBox()->click();
    editor->typePopup()->setCurrentIndex(3);
    type(editor->addressField(), QStringLiteral("proxy.zerovan.test"));
    editor->portField()->setValue(1080);
    type(editor->usernameField(), QStringLiteral("proxyuser"));
    type(editor->passwordField(), QStringLiteral("s3cret-proxy"));
    editor->showPasswordBox()->click();
    EXPECT_EQ(editor->passwordField()->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->window()->isVisible());
    // OK lets go of the connection, so the sheet has to be given it again before the second round.
    EXPECT_EQ(editor->connection(), nullptr);
    // This is the pointer fetched before the sheet opened, so the values must have arrived in that
    // same object.
    EXPECT_TRUE(proxy->enabled());
    EXPECT_FALSE(proxy->systemwide());
    EXPECT_EQ(proxy->proxyType(), ZVProxyTypeSOCKS5);
    EXPECT_EQ(proxy->proxyAddress(), QStringLiteral("proxy.zerovan.test"));
    EXPECT_EQ(proxy->proxyPort(), 1080);
    EXPECT_EQ(proxy->proxyUsername(), QStringLiteral("proxyuser"));
    EXPECT_EQ(proxy->proxyPassword(), QStringLiteral("s3cret-proxy"));

    // Edits that end with Cancel reach neither the counterpart nor the agent.
    editor->startWithConnection(scene.connection);
    EXPECT_EQ(editor->addressField()->text(), QStringLiteral("proxy.zerovan.test"));
    EXPECT_EQ(editor->passwordField()->echoMode(), QLineEdit::Password) << "shown again hidden";
    // Every edit from here differs from what OK stored, so a value that slips past Cancel shows up
    // in the checks below. The click on the enabled box would switch the proxy off again.
    type(editor->addressField(), QStringLiteral("elsewhere.zerovan.test"));
    type(editor->passwordField(), QStringLiteral("not-this-one"));
    editor->typePopup()->setCurrentIndex(0);
    editor->enabledBox()->click();
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->window()->isVisible());
    EXPECT_EQ(editor->connection(), nullptr);
    EXPECT_TRUE(proxy->enabled());
    EXPECT_EQ(proxy->proxyAddress(), QStringLiteral("proxy.zerovan.test"));
    EXPECT_EQ(proxy->proxyType(), ZVProxyTypeSOCKS5);

    // A call answered after the edits: the link is ordered, so the agent has them.
    bool answered = false;
    ZVUIGlobals::sendToAgent("networkDictionaries", {}, [&answered](const QVariant &) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));

    // The agent stores its connections when it quits: the proxy is there, its
    // password only in the credential store.
    EXPECT_EQ(scene.agent.terminate(), 0) << qPrintable(scene.agent.output());
    const QStringList connections = storedTexts(QStringLiteral("Connections.zvrData"));
    EXPECT_TRUE(connections.contains(QStringLiteral("proxy.zerovan.test"))) << qPrintable(connections.join(u','));
    EXPECT_TRUE(connections.contains(QStringLiteral("proxyuser")));
    // On a list, contains() matches whole entries only. Joining the texts first also finds the
    // password inside a longer one.
    EXPECT_FALSE(connections.join(u'\n').contains(QStringLiteral("s3cret-proxy")));
    EXPECT_FALSE(connections.contains(QStringLiteral("elsewhere.zerovan.test")));
    // With the Secret Service in use, the password is not looked for in the file. The skip comes
    // this late so that all the checks above have already run.
    if (scene.agent.output().contains(QStringLiteral("kept by the Secret Service")))
        GTEST_SKIP() << "the secrets went to the Secret Service";
    const QStringList secrets = storedTexts(QStringLiteral("Secrets.zvrData"));
    // A failure prints only the number of stored texts, which keeps the secrets out of the test
    // log.
    EXPECT_TRUE(secrets.contains(QStringLiteral("s3cret-proxy"))) << secrets.size();
    EXPECT_FALSE(secrets.contains(QStringLiteral("not-this-one")));
}

} // namespace

} // namespace proxy_editor_agent_test
