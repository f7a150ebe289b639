// A program in which the prompt's interface cannot be built: the prompt
// says so in the log and never runs.
#include "core/interface/windows/RBRunTextFieldPanel.h"

#include <QApplication>
#include <QMutex>
#include <gtest/gtest.h>

namespace text_prompt_without_interface_test {

TEST(TextPromptWithoutInterface, LogsAndShowsNothing)
{
    // An empty entry under this name leaves runPanel nothing to build from, so it must be
    // registered before the first call.
    RBNibLoadingSharedObject::registerInterface(QStringLiteral("TextFieldPanel"), {});
    // Static, because a message handler is a plain function pointer and its lambda can capture
    // nothing.
    static QStringList messages;
    static QMutex mutex;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        QMutexLocker lock(&mutex);
        messages << m;
    });
    QString value = QStringLiteral("unchanged");
    const bool first = RBRunTextFieldPanel::runPanel(QStringLiteral("Join"), QStringLiteral("New Channel"), &value);
    // A second run must fail in the same way as the first and leave the value alone.
    const bool second = RBRunTextFieldPanel::runPanel(QStringLiteral("Join"), QStringLiteral("New Channel"), &value);
    // Put back before the checks, which read messages without the lock.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(value, QStringLiteral("unchanged"));
    EXPECT_TRUE(messages.contains(QStringLiteral("Warning! Could not load nib file."))) << messages.join('\n').toStdString();
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
}

} // namespace text_prompt_without_interface_test
