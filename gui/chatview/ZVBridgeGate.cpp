/*
 * Parses a page's JSON call, checks its name and forwards the original text to the bridge.
 * Malformed input is dropped silently in call(); mayRun() then asks in order whether the name is
 * offered, whether it is read-only, and last whether the page had a recent gesture. Only that last
 * refusal reaches the page's console.
 */
#include "gui/chatview/ZVBridgeGate.h"

#include "gui/chatview/ZVBaseWebView.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QWebEngineScript>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBridgeGate, "zerovan.gui.bridge")

ZVBridgeGate::ZVBridgeGate(ZVWebPage *page, ZVPageBridge *bridge) : QObject(page), m_page(page), m_bridge(bridge) {}

void ZVBridgeGate::call(const QString &json)
{
    if (!m_page || !m_bridge || json.size() > 4096)
        return;
    // Text that does not parse gives a null document, whose array is empty, so the size check
    // below drops it too.
    const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).array();
    if (array.size() != 2 || !array.at(0).isString())
        return;
    if (mayRun(m_page, m_bridge, array.at(0).toString()))
        m_bridge->call(json);
}

// Both pointers are used unchecked, so callers must pass live ones, as call() makes sure of.
bool ZVBridgeGate::mayRun(ZVWebPage *page, ZVPageBridge *bridge, const QString &name)
{
    // A name the bridge does not offer is no call of this page's to refuse
    // or allow: it is dropped.
    const auto offered = [&name](const QStringList &names) {
        return std::any_of(names.cbegin(), names.cend(),
                           [&name](const QString &n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
    };
    if (!offered(bridge->exportedNames())) {
        qCDebug(lcBridgeGate).noquote() << "a page called" << name.left(100) << "which its bridge does not offer";
        return false;
    }
    for (const QString &free : bridge->readOnlyNames())
        if (free.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    if (page->hadRecentGesture())
        return true;
    qCDebug(lcBridgeGate).noquote() << "a page's call of" << name << "refused: no click or key press before it";
    const QString message = QStringLiteral("zerovan.%1 refused: it may run only right after a click or key press in the page")
                                .arg(name.left(100));
    // Writing the message as JSON escapes whatever the page put in the name: a quote in it becomes
    // \" and cannot end the string early. The script's [0] takes the text back out of the array.
    const QByteArray literal = QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact);
    if (page->view())
        page->view()->sendHeldCalls();
    page->runJavaScript(QStringLiteral("console.error(%1[0]);").arg(QString::fromUtf8(literal)),
                        QWebEngineScript::ApplicationWorld);
    return false;
}
