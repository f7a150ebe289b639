#pragma once
// What the shared library needs of the program that loads it: each program's
// application delegate implements this and registers itself at start-up.

#include <QList>
#include <QString>

class RBPreferencesObserver;
class SDConnectionRemoteProxy;

class RBApplicationDelegate
{
public:
    virtual ~RBApplicationDelegate();

    // The fixed list of preference observers of this program.
    virtual QList<RBPreferencesObserver *> preferenceObservers() { return {}; }
    // Power notices forwarded by the day watcher.
    virtual void willSleep() {}
    virtual void didWakeUp() {}
    // The other program's remote proxy on the process link (null while unlinked).
    virtual SDConnectionRemoteProxy *counterpart() { return nullptr; }
    // The identifier of the attached client ("" while none).
    virtual QString clientID() { return QString(); }

    static RBApplicationDelegate *current();
    static void setCurrent(RBApplicationDelegate *delegate);
};
