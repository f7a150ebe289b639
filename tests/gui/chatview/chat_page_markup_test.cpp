// The check of a line's markup before it reaches the page: it accepts exactly
// what the agent's markup grammar allows (compared with that grammar written
// as a regular expression, on short texts of its own pieces), and a very long
// line or thousands of colour spans reach a real page in the web engine as
// formatted text, never as escaped raw markup.

#include "PageHarness.h"

#include "gui/chatview/ZVAgentMarkup.h"
#include "support/AgentMarkupGrammar.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace chat_page_markup_test {

using namespace PageHarness;

namespace {

QString span(const QString &style, const QString &text)
{
    return QStringLiteral("<span style=\"%1;display:inline\">%2</span>").arg(style, text);
}

QVariantMap record(const QString &id, const QString &description)
{
    return {{QStringLiteral("msgID"), id},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), QStringLiteral("alice")},
            {QStringLiteral("msgDescription"), description},
            {QStringLiteral("date"), QDateTime::currentDateTimeUtc()}};
}

} // namespace

TEST(LineMarkup, TheScannerAcceptsExactlyTheGrammar)
{
    // Pieces of valid markup, near misses and stray characters, put together
    // at random: both must agree on every text.
    const QStringList pieces = {
        "a", " ", "\n", "é", "😀", QString(QChar(0xD800)), QString(QChar(0xDC00)), "&amp;", "&lt;", "&gt;", "&quot;",
        "&#39;", "&nbsp;", "&copy;", "&", "&amp", "<", ">", "\"", "'", "</span>", "</spa>", "<span>",
        "<span style=\"font-weight:bold;display:inline\">", "<span style=\"font-style:italic;display:inline\">",
        "<span style=\"text-decoration:underline;display:inline\">", "<span style=\"color:red;display:inline\">",
        "<span style=\"color:white;background-color:black;display:inline\">",
        "<span style=\"color:fuchsia;background-color:silver;display:inline\">",
        "<span style=\"color:pink;display:inline\">", "<span style=\"color:red;background-color:;display:inline\">",
        "<span style=\"color:red;display:block\">", "<span style=\"color:red;display:inline\"",
        "<span style=\"color:;display:inline\">", "<span style=\"font-weight:bold\">", "<span style=\"color:red",
    };
    QRandomGenerator random(65);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int count = random.bounded(7);
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(int(pieces.size())));
        ASSERT_EQ(ZVAgentMarkup::isAgentMarkup(text), AgentMarkupGrammar::accepts(text)) << text.toStdString();
    }
    for (const QString &piece : pieces)
        for (const QString &other : pieces)
            ASSERT_EQ(ZVAgentMarkup::isAgentMarkup(piece + other), AgentMarkupGrammar::accepts(piece + other))
                << (piece + other).toStdString();
}

TEST(LineMarkup, LongLinesAndManySpansPassTheCheck)
{
    const QString longLine = QString(100 * 1024, QLatin1Char('x'));
    EXPECT_EQ(ZVBaseWebView::checkedDescription(longLine), longLine);
    QString spans;
    for (int i = 0; i < 5000; ++i)
        spans += span(QStringLiteral("color:red;background-color:navy"), QStringLiteral("c%1 &amp; ").arg(i));
    EXPECT_EQ(ZVBaseWebView::checkedDescription(spans), spans);
    // Deep nesting too, and one stray "<" at the very end still fails.
    QString nested = QString(QStringLiteral("<span style=\"font-weight:bold;display:inline\">")).repeated(20000)
                     + QStringLiteral("deep") + QStringLiteral("</span>").repeated(20000);
    EXPECT_EQ(ZVBaseWebView::checkedDescription(nested), nested);
    EXPECT_NE(ZVBaseWebView::checkedDescription(spans + QLatin1Char('<')), spans + QLatin1Char('<'));
}

TEST(LineMarkup, ALongLineAndFiveThousandColourSpansShowAsFormattedText)
{
    installShipped();
    auto view = std::make_unique<ZVWebView>();
    view->resize(640, 480);
    view->show();
    QSignalSpy ready(view.get(), &ZVBaseWebView::pageReady);
    view->loadStyleWithName(QStringLiteral("Whisper"));
    ASSERT_TRUE(waitReady(view.get(), ready));
    view->initWebView();

    // 100 KB with a bold word in the middle.
    const QString half = QString(50 * 1024, QLatin1Char('y'));
    const QString longLine = half + span(QStringLiteral("font-weight:bold"), QStringLiteral("middle")) + half;
    QString spans;
    for (int i = 0; i < 5000; ++i)
        spans += span(QStringLiteral("color:teal"), QStringLiteral("s%1 ").arg(i));
    view->appendMessages({record("LONG", longLine), record("SPANS", spans)});
    view->notifyLoaded();

    auto shown = [&](const char *id) {
        return evalJSON(view.get(),
                        QStringLiteral("(function(){var t=document.querySelector('#lines .message[data-id=\"%1\"] .text');"
                                       "return t?[t.textContent.length,t.querySelectorAll('span').length,"
                                       "t.textContent.indexOf('<span')]:null;})()")
                            .arg(QLatin1String(id)))
            .toList();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("SPANS").isEmpty(); }, 30000));
    // Formatted: the spans are elements, the text holds no markup.
    const QVariantList one = shown("LONG");
    ASSERT_EQ(one.size(), 3);
    EXPECT_EQ(one.at(0).toInt(), 2 * 50 * 1024 + 6);
    EXPECT_EQ(one.at(1).toInt(), 1);
    EXPECT_EQ(one.at(2).toInt(), -1);
    const QVariantList many = shown("SPANS");
    ASSERT_EQ(many.size(), 3);
    EXPECT_EQ(many.at(1).toInt(), 5000);
    EXPECT_EQ(many.at(2).toInt(), -1);
}

} // namespace chat_page_markup_test
