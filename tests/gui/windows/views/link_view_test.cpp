// The link text view: a click on a link opens it once the delay has run,
// releasing elsewhere opens and selects nothing, plain text still selects,
// only the chat pages' schemes open, Return goes to its handler; and the
// search field, which searches after each key and extends its text with
// keys forwarded to it.

#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/windows/views/URLTextView.h"
#include "gui/windows/views/ZVSearchField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace link_view_test {

namespace {

// A view showing "see LINK and more text" with the link at a known place.
struct LinkView
{
    URLTextView view;
    QList<QUrl> opened;

    explicit LinkView(const QString &href)
    {
        view.setOpener([this](const QUrl &url) { opened << url; });
        view.setHtml(QStringLiteral("<p>see <a href=\"%1\">the link here</a> and some more plain text</p>")
                         .arg(href.toHtmlEscaped()));
        view.resize(400, 120);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The centre of the character at `position` in the viewport.
    QPoint pointAt(int position)
    {
        QTextCursor cursor(view.document());
        cursor.setPosition(position);
        const QRect left = view.cursorRect(cursor);
        cursor.setPosition(position + 1);
        const QRect right = view.cursorRect(cursor);
        return QPoint((left.x() + right.x()) / 2, left.center().y());
    }
    QPoint onLink() { return pointAt(8); }   // inside "the link here"
    QPoint onPlain() { return pointAt(30); } // inside "some more"
};

TEST(LinkView, ClickOnALinkOpensItAfterTheDelayAndSelectsNothing)
{
    ZVManualScheduler scheduler;
    LinkView link(QStringLiteral("https://example.org/page"));
    ASSERT_EQ(link.view.linkAt(link.onLink()), QStringLiteral("https://example.org/page"));
    ASSERT_TRUE(link.view.linkAt(link.onPlain()).isEmpty());

    QTest::mouseClick(link.view.viewport(), Qt::LeftButton, {}, link.onLink());
    EXPECT_TRUE(link.opened.isEmpty()) << "not before the delay";
    ASSERT_EQ(scheduler.pending().size(), 1);
    EXPECT_DOUBLE_EQ(scheduler.pending().first().seconds, URLTextView::OpenDelaySeconds);
    EXPECT_EQ(scheduler.advance(0.1), 1);
    EXPECT_EQ(link.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
    EXPECT_FALSE(link.view.textCursor().hasSelection());

    // Pressed on the link, dragged off and released on plain text.
    QTest::mousePress(link.view.viewport(), Qt::LeftButton, {}, link.onLink());
    QMouseEvent drag(QEvent::MouseMove, link.onPlain(), link.view.viewport()->mapToGlobal(link.onPlain()),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(link.view.viewport(), &drag);
    QTest::mouseRelease(link.view.viewport(), Qt::LeftButton, {}, link.onPlain());
    EXPECT_EQ(scheduler.runAll(), 0);
    EXPECT_EQ(link.opened.size(), 1);
    EXPECT_FALSE(link.view.textCursor().hasSelection());

    // A drag over plain text selects as in any text view.
    QTest::mousePress(link.view.viewport(), Qt::LeftButton, {}, link.pointAt(25));
    QMouseEvent select(QEvent::MouseMove, link.pointAt(32), link.view.viewport()->mapToGlobal(link.pointAt(32)),
                       Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(link.view.viewport(), &select);
    QTest::mouseRelease(link.view.viewport(), Qt::LeftButton, {}, link.pointAt(32));
    EXPECT_TRUE(link.view.textCursor().hasSelection());
    EXPECT_EQ(scheduler.runAll(), 0);
}

TEST(LinkView, OnlyTheChatPagesSchemesOpen)
{
    struct Case
    {
        const char *href;
        bool opens;
    };
    const Case cases[] = {
        {"http://example.org/", true},   {"mailto:bob@example.org", true}, {"irc://irc.example.org/zerovan", true},
        {"ircs://irc.example.org/", true}, {"zerovan://h/#c", true},       {"zerovans://h/#c", true},
        {"ftp://example.org/x", true},    {"javascript:alert(1)", false},   {"file:///etc/passwd", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.href);
        ZVManualScheduler scheduler;
        LinkView link(QLatin1String(c.href));
        QTest::mouseClick(link.view.viewport(), Qt::LeftButton, {}, link.onLink());
        scheduler.runAll();
        EXPECT_EQ(link.opened.size(), c.opens ? 1 : 0);
    }
}

TEST(LinkView, ReturnGoesToTheHandlerWhenThereIsOne)
{
    URLTextView view;
    view.setReadOnly(false);
    view.setPlainText(QStringLiteral("abc"));
    view.moveCursor(QTextCursor::End);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();

    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.document()->blockCount(), 2) << "without a handler Return is an ordinary key";
    int pressed = 0;
    view.setPressEnter([&pressed] { ++pressed; });
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Enter);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(view.document()->blockCount(), 2) << "no line break added";
}

TEST(SearchField, EachKeySearchesOnceAndForwardedKeysExtendTheText)
{
    QWidget window;
    auto *other = new QLineEdit(&window);
    auto *field = new ZVSearchField(&window);
    EXPECT_EQ(ZVSearchField::sharedField(), field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy finds(field, &ZVSearchField::find);

    // Forwarded while another widget has the focus, the caret at the start.
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([other] { return other->hasFocus(); }));
    field->setText(QStringLiteral("zero"));
    field->setCursorPosition(0);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
    QApplication::sendEvent(field, &key);
    EXPECT_EQ(field->text(), QStringLiteral("zerov"));
    ASSERT_EQ(finds.count(), 1);
    EXPECT_EQ(finds.first().first().value<ZVSearchField *>(), field);

    // Typed into the field itself: ordinary editing, one search per key.
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }));
    field->setCursorPosition(0);
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("é"));
    QApplication::sendEvent(field, &accented);
    EXPECT_EQ(field->text(), QStringLiteral("ézerov"));
    EXPECT_EQ(finds.count(), 2);

    auto *later = new ZVSearchField(&window);
    EXPECT_EQ(ZVSearchField::sharedField(), later);
    delete later;
    EXPECT_EQ(ZVSearchField::sharedField(), nullptr);
}

} // namespace

} // namespace link_view_test
