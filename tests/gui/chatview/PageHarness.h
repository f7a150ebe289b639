#pragma once
// Helpers for tests that drive real pages offscreen: styles written into the
// test's own Styles folder, script results read back synchronously, clicks
// at an element's place.

#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVStyle.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>

namespace PageHarness {

// A style bundle `name` whose index page is `html`.
inline void writeStyle(const QString &name, const QByteArray &html, const QString &page = QStringLiteral("index.html"))
{
    const QString folder = ZVStyleExtensions::stylesFolder() + QLatin1Char('/') + name + QStringLiteral(".zvr2Style/Contents/Resources");
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + page);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(html);
}

// The shipped styles and emoticons, installed as at start-up.
inline void installShipped()
{
    static bool done = false;
    if (!done)
        ZVStyleSetup::initStyles();
    done = true;
}

// Runs `script` in the page's world and waits for its value. The lines the
// view holds for the page's next update go first, as for any reader.
inline QVariant eval(ZVBaseWebView *view, const QString &script)
{
    QVariant result;
    bool finished = false;
    view->sendHeldCalls();
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        finished = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000)) << script.toStdString();
    return result;
}

// Runs `script` as the page would right after the user clicked or typed in
// it: the page may then ask its bridge to send or change things.
inline QVariant evalAsUser(ZVBaseWebView *view, const QString &script)
{
    view->webPage()->noteUserGesture();
    return eval(view, script);
}

inline QVariant evalJSON(ZVBaseWebView *view, const QString &expression)
{
    return QJsonDocument::fromJson(eval(view, QStringLiteral("JSON.stringify(%1)").arg(expression)).toString().toUtf8())
        .toVariant();
}

// Shows the view and waits for its page to pass the readiness test.
inline bool waitReady(ZVBaseWebView *view, QSignalSpy &ready, int count = 1)
{
    return QTest::qWaitFor([&] { return ready.count() >= count; }, 60000);
}

// Clicks the middle of the element with that id, as a user would.
inline void clickElement(ZVBaseWebView *view, const QString &id)
{
    const QVariantList box = eval(view, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                                       "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                                            .arg(id))
                                 .toList();
    ASSERT_EQ(box.size(), 2) << id.toStdString();
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    const QPoint at(box.at(0).toInt(), box.at(1).toInt());
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
}

// The script errors of every page while it lives, as the views report them
// (at debug level), and the bridge's refusals.
class PageErrors
{
public:
    PageErrors()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("zerovan.gui.webview.debug=true\nzerovan.gui.bridge.debug=true"));
        current() = this;
        m_previous = qInstallMessageHandler(&PageErrors::handle);
    }
    ~PageErrors()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList messages;
    std::string text() const { return messages.join(QStringLiteral(" | ")).toStdString(); }

private:
    static PageErrors *&current()
    {
        static PageErrors *errors = nullptr;
        return errors;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
        if (current() && type == QtDebugMsg && (category == "zerovan.gui.webview" || category == "zerovan.gui.bridge"))
            current()->messages.append(message);
        else if (current() && current()->m_previous)
            current()->m_previous(type, context, message);
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace PageHarness
