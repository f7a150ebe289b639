// Alerts: the message box shows plain text and answers the chosen button;
// a presenter put in its place sees every alert.

#include "core/interface/windows/RBAlert.h"
#include "support/ScriptedAlertPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace alert_test {

// Runs alerts through the real message box and through a scripted presenter. In both cases
// runModal() returns the index of the chosen button in the alert's own list. With the real box
// that call blocks, so a timer callback queued beforehand finds the box and clicks it; the
// scripted presenter answers from a list and gives the former presenter back when it is destroyed.
TEST(Alert, MessageBoxShowsPlainTextAndAnswersTheChosenButton)
{
    RBAlert alert;
    alert.messageText = QStringLiteral("<b>Bob</b> is already running");
    alert.informativeText = QStringLiteral("Informative");
    alert.buttons = {QStringLiteral("Quit"), QStringLiteral("Cancel"), QStringLiteral("More")};

    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    QStringList titles;
    // Capturing the locals by reference works because runModal() returns only after this callback
    // has clicked a button.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }, 20000));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        format = box->textFormat();
        for (QAbstractButton *button : box->buttons())
            titles << button->text();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QLatin1String("More"))
                button->click();
        }
    });
    // "More" is third in the alert's list, hence 2, wherever the box places it.
    EXPECT_EQ(alert.runModal(), 2);
    EXPECT_EQ(shownText, alert.messageText);
    EXPECT_EQ(format, Qt::PlainText);
    // A message box lays out its buttons by role and platform, so their order is taken out of the
    // comparison.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Cancel"), QStringLiteral("More"), QStringLiteral("Quit")}));
}

TEST(Alert, ReplacedPresenterSeesEveryAlertAndIsRestored)
{
    RBAlertPresenter *before = RBAlertPresenter::current();
    {
        ScriptedAlertPresenter scripted;
        // One answer for two alerts: the first gets 1, the second finds the list used up and gets
        // 0.
        scripted.answers = {1};
        RBAlert alert;
        alert.messageText = QStringLiteral("one");
        EXPECT_EQ(alert.runModal(), 1);
        alert.messageText = QStringLiteral("two");
        EXPECT_EQ(alert.runModal(), 0);
        ASSERT_EQ(scripted.alerts.size(), 2);
        EXPECT_EQ(scripted.alerts.at(1).messageText, QStringLiteral("two"));
    }
    EXPECT_EQ(RBAlertPresenter::current(), before);
}

} // namespace alert_test
