#pragma once
// The proxy through which a mirrored object reaches its twin in the other
// program: routed calls and key-change messages, sent through the
// application delegate's counterpart (the link's remote proxy). While that is
// null (no front end attached, link down) everything sent here is lost.

#include "core/link/RBIndexSet.h"
#include "core/link/SDMethodRegistry.h"
#include "core/link/SDReturnHandler.h"

#include <QByteArrayView>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>

class SDConnectionRemoteProxy;
class ZVAbstractIPC;

class ZVIPCProxy
{
public:
    explicit ZVIPCProxy(ZVAbstractIPC *parent);

    ZVAbstractIPC *parent() const { return m_parent; }
    void setParent(ZVAbstractIPC *parent) { m_parent = parent; }

    // Calls the method `selector` (registered for the parent's class) on the
    // twin, under the routed name "%1_%2_%3_%4" (prefix, class, identifier,
    // selector). A method whose result is an object gives a return handler
    // whose block (`onResult`) receives the result. Throws SDLinkException when
    // the parent's class has no such method or an argument cannot cross.
    std::shared_ptr<SDReturnHandler> call(QByteArrayView selector, const QVariantList &arguments = {},
                                          SDReturnHandler::Block onResult = {});
    // The routed name of a call of `selector`.
    QByteArray routedName(QByteArrayView selector) const;

    // Key-change messages (the agent's and the front end's forms). The value
    // is the parent's value of `key` (the wired key); kinds 2-4 send the
    // elements at the indexes only. Unsendable values are logged and dropped.
    // A setting of a list longer than ListSlice with indexed accessors
    // crosses as a setting of its first slice and an insertion of each next
    // one, each slice's wire form made and sent before the next is made.
    void agentDidChangeValueForKey(const QString &key);
    void agentDidChange(int kind, const RBIndexSet &indexes, const QString &key);
    void clientDidChangeValueForKey(const QString &key);
    void clientDidChange(int kind, const RBIndexSet &indexes, const QString &key);

    // The role of this process (ZVCoreLibrary::setRole).
    static bool isAgent();
    // Direction word of the calls this process sends ("toClient" in the
    // agent, "toAgent" in the front end) and accepts (the other one).
    static QString prefix();
    static QString autoprefix();

    static bool canWireValue(const QVariant &value);
    static bool canWireValues(const QVariantList &values);

    // The remote proxy that messages go through (null while unlinked).
    static SDConnectionRemoteProxy *remote();

    static constexpr qsizetype ListSlice = 2000;

private:
    void sendValue(bool agent, const QString &key);
    void sendListInSlices(bool agent, const QString &key, qsizetype count);
    bool wirable(const QVariantList &values, const QString &key) const;
    void sendToMany(bool agent, int kind, const RBIndexSet &indexes, const QString &key);

    // Plain: the parent owns its proxy, which goes with it (a guarded
    // pointer would give every object that crosses a shared block).
    ZVAbstractIPC *m_parent;
};
