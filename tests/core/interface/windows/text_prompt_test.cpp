// The one-line text prompt and the progress window, driven the way a user
// drives them: queued button presses while the panel runs modally.
#include "core/interface/windows/RBProgressViewer.h"
#include "core/interface/windows/RBRunTextFieldPanel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace text_prompt_test {

namespace {

// Runs the modal text prompt and the progress window as a user would. A prompt call blocks in its
// own event loop until the panel is answered, so the tests queue their key presses, clicks or
// action calls first and these run inside that loop. The prompt is one shared object that takes
// new texts on each run. The progress viewer does not block: start() shows it, stop() hides it,
// and cancel() sets a mark that either of them clears.
RBRunTextFieldPanel *prompt()
{
    return sharedInstance<RBRunTextFieldPanel>();
}

// Once the panel runs: types `typed` into the field and presses `button`.
void whenShownPress(const QString &typed, QDialogButtonBox::StandardButton button)
{
    // The arguments are captured by value, as the callback runs after this function has returned
    // and the caller's temporary string is gone.
    QTimer::singleShot(0, [typed, button] {
        QDialog *panel = prompt()->panel();
        ASSERT_TRUE(panel && panel->isVisible());
        QLineEdit *field = prompt()->field();
        // The field opens with the caller's string, which has to be removed or the typed text
        // would be added to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        // The button is found by its role in the box, so the test does not depend on its label.
        QPushButton *press = panel->findChild<QDialogButtonBox *>()->button(button);
        QTest::mouseClick(press, Qt::LeftButton);
    });
}

} // namespace

TEST(TextPrompt, OkAndCancelBothHandBackTheFieldsText)
{
    ASSERT_NE(prompt(), nullptr);
    struct Case
    {
        QDialogButtonBox::StandardButton button;
        bool answer;
    };
    // Cancel answers false but hands back the typed text just as OK does, so a caller has to look
    // at the answer before using the string.
    for (const Case &c : {Case{QDialogButtonBox::Ok, true}, Case{QDialogButtonBox::Cancel, false}}) {
        SCOPED_TRACE(c.answer ? "OK" : "Cancel");
        QString value = QStringLiteral("#start");
        QString shownValue;
        // Queued ahead of the key presses, so it reads the field while the caller's string is
        // still in it.
        QTimer::singleShot(0, [&] { shownValue = prompt()->field()->text(); });
        whenShownPress(QStringLiteral("#zerovan,#help key"), c.button);
        const bool answer = RBRunTextFieldPanel::runPanelWithSmallText(
            QStringLiteral("Join a channel on Libera"), QStringLiteral("Separate channels with commas."),
            QStringLiteral("New Channel"), &value);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shownValue, QStringLiteral("#start")) << "the caller's string is shown in the field";
        EXPECT_EQ(value, QStringLiteral("#zerovan,#help key"));
        EXPECT_FALSE(prompt()->panel()->isVisible());
        EXPECT_EQ(prompt()->panel()->windowTitle(), QStringLiteral("New Channel"));
        EXPECT_EQ(prompt()->text(), QStringLiteral("Join a channel on Libera"));
        EXPECT_EQ(prompt()->smallText(), QStringLiteral("Separate channels with commas."));
    }
}

TEST(TextPrompt, RunsAgainWithNewTextsAndEscapeCancels)
{
    QString value = QStringLiteral("old");
    QTimer::singleShot(0, [] {
        // runPanel() takes no small text, so one left by an earlier run of the shared prompt must
        // be gone.
        EXPECT_TRUE(prompt()->smallText().isEmpty());
        QTest::keyClick(prompt()->field(), Qt::Key_Escape);
    });
    EXPECT_FALSE(RBRunTextFieldPanel::runPanel(QStringLiteral("Nickname"), QStringLiteral("Nick"), &value));
    EXPECT_EQ(value, QStringLiteral("old"));

    // Driven by queued calls of the panel's own actions.
    value = QStringLiteral("typed");
    // A direct call would come before the panel is open. The queued one waits for the loop inside
    // runPanel(), and since it goes by name, acceptModal has to stay invokable.
    QMetaObject::invokeMethod(prompt(), "acceptModal", Qt::QueuedConnection);
    EXPECT_TRUE(RBRunTextFieldPanel::runPanel(QStringLiteral("Nickname"), QStringLiteral("Nick"), &value));
    QMetaObject::invokeMethod(prompt(), "cancelModal", Qt::QueuedConnection);
    EXPECT_FALSE(RBRunTextFieldPanel::runPanel(QStringLiteral("Nickname"), QStringLiteral("Nick"), &value));
    EXPECT_EQ(value, QStringLiteral("typed"));
}

TEST(TextPrompt, SecureModeHidesTheText)
{
    prompt()->setSecure(true);
    QString value = QStringLiteral("hunter2");
    QString displayed;
    QTimer::singleShot(0, [&] {
        displayed = prompt()->field()->displayText();
        prompt()->acceptModal();
    });
    EXPECT_TRUE(RBRunTextFieldPanel::runPanel(QStringLiteral("Password"), QStringLiteral("Key"), &value));
    // Secure mode belongs to the shared prompt and outlasts the run, so it is switched off for the
    // tests that follow.
    prompt()->setSecure(false);
    EXPECT_EQ(value, QStringLiteral("hunter2"));
    EXPECT_FALSE(displayed.contains(QStringLiteral("hunter2")));
    // The mask keeps the length, one mark for each of the 7 characters, while the caller gets the
    // real text back.
    EXPECT_EQ(displayed.size(), 7);
    EXPECT_EQ(prompt()->field()->echoMode(), QLineEdit::Normal);
}

TEST(ProgressViewer, StartCancelUpdateStop)
{
    RBProgressViewer viewer;
    // The window and its bar come from this call, so the test stops here if it fails.
    ASSERT_TRUE(viewer.initWithTitle(QStringLiteral("Import"), QStringLiteral("Reading logs"),
                                     QStringLiteral("3 of 9")));
    ASSERT_NE(viewer.window(), nullptr);
    EXPECT_EQ(viewer.window()->windowTitle(), QStringLiteral("Import"));
    EXPECT_EQ(viewer.topLevelObjs().size(), 1);
    QList<QLabel *> labels = viewer.window()->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *label : labels)
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Reading logs")));
    EXPECT_TRUE(texts.contains(QStringLiteral("3 of 9")));

    viewer.start();
    EXPECT_TRUE(viewer.window()->isVisible());
    EXPECT_TRUE(viewer.busy());
    EXPECT_EQ(viewer.bar()->minimum(), 0);
    EXPECT_EQ(viewer.bar()->maximum(), 0) << "busy: an indeterminate bar";

    viewer.switchToDeterminate();
    EXPECT_FALSE(viewer.busy());
    // The range goes from 0..0 to 0..100, so the 42.0 reported below becomes the bar value 42.
    EXPECT_EQ(viewer.bar()->maximum(), 100);
    EXPECT_EQ(viewer.bar()->value(), 0);

    // A worker thread reports progress by a queued call.
    QThread *worker = QThread::create([&viewer] {
        // Widgets may be touched only in the main thread, so the worker posts the call. The
        // argument is wrapped as a QVariant because Q_ARG must match the parameter type of update.
        QMetaObject::invokeMethod(&viewer, "update", Qt::QueuedConnection, Q_ARG(QVariant, QVariant(42.0)));
    });
    worker->start();
    // This wait runs the event loop that delivers the queued call. worker->wait() alone would
    // block the thread with the call still pending, so it comes after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.progress() == 42.0; }, 20000));
    worker->wait();
    delete worker;
    EXPECT_EQ(viewer.bar()->value(), 42);

    // Cancel while determinate: busy first, then cancelled.
    QStringList order;
    QObject::connect(&viewer, &RBProgressViewer::busyChanged, [&] { order << QStringLiteral("busy"); });
    QObject::connect(&viewer, &RBProgressViewer::cancelledChanged, [&] { order << QStringLiteral("cancelled"); });
    QPushButton *cancel = viewer.window()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Each signal must come exactly once and in this order; a second busyChanged would fail the
    // comparison too.
    EXPECT_EQ(order, QStringList({QStringLiteral("busy"), QStringLiteral("cancelled")}));
    EXPECT_TRUE(viewer.isCancelled());
    EXPECT_EQ(viewer.bar()->maximum(), 0);

    // cancel() only marks the viewer and turns the bar busy; hiding the window and clearing the
    // mark is left to stop().
    viewer.stop();
    EXPECT_FALSE(viewer.window()->isVisible());
    EXPECT_FALSE(viewer.busy());
    EXPECT_FALSE(viewer.isCancelled());

    viewer.cancel();
    viewer.start();
    EXPECT_FALSE(viewer.isCancelled()) << "a new start clears the mark";
    viewer.stop();
}

TEST(ProgressViewer, AWindowThatCannotBeBuiltIsLoggedAndRefused)
{
    // Fails after one object has been added, so the test also covers what becomes of a half-built
    // interface: initWithTitle() must return false and leave neither a window nor entries in the
    // list.
    class Broken : public RBProgressViewer
    {
    protected:
        bool buildInterface(QObjectList &built) override
        {
            built.append(new QObject);
            return false;
        }
    };
    static QStringList messages;
    static QMutex mutex;
    // Static storage outlives one run of the test, so messages from a repeated run in the same
    // process are removed.
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        QMutexLocker lock(&mutex);
        messages << m;
    });
    Broken broken;
    const bool built = broken.initWithTitle(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("y"));
    // Restored right after the call, before a failing check could print through the collecting
    // handler.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(built);
    EXPECT_EQ(broken.window(), nullptr);
    EXPECT_TRUE(broken.topLevelObjs().isEmpty());
    // The message names RBProgressViewer although the object is a Broken, so the name does not
    // follow the subclass.
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Warning! Could not load nib file \"RBProgressViewer\"")))
        << messages.join('\n').toStdString();
}

} // namespace text_prompt_test
