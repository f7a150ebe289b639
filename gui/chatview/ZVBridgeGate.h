#pragma once
// What stands between a page's scripts and its bridge: operations that send
// something or change state run only right after the user clicked or typed
// in that page; the read-only ones run whenever the page asks. A refused call
// is reported in the page's console and does nothing.

#include <QObject>
#include <QPointer>

class ZVPageBridge;
class ZVWebPage;

class ZVBridgeGate : public QObject
{
    Q_OBJECT
public:
    ZVBridgeGate(ZVWebPage *page, ZVPageBridge *bridge);
    ZVPageBridge *bridge() const { return m_bridge; }

    // The one entry the page's script world calls: a JSON array
    // [name, argument], passed on to the bridge when the page may run it.
    Q_INVOKABLE void call(const QString &json);

    // Whether `page` may run its bridge's operation `name` now (names are
    // matched ignoring case, as link hosts come lower-cased); a name the
    // bridge does not export never runs. When an exported operation may not
    // run for want of a click or key press, the page's console says why.
    static bool mayRun(ZVWebPage *page, ZVPageBridge *bridge, const QString &name);

private:
    QPointer<ZVWebPage> m_page;
    QPointer<ZVPageBridge> m_bridge;
};
