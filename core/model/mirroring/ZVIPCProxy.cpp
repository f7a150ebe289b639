/*
 * Turns key changes and method calls on a mirrored object into messages for its twin and hands
 * them to the application delegate's remote proxy. The four change entry points differ in a flag,
 * which picks the agent's or the front end's selector, and in whether they carry indexes; the
 * front end's form has its client ID as first argument. Values are read from the parent at sending
 * time and checked for wire form before they go. A link exception is logged for a change message,
 * whereas call() lets it reach the caller.
 */
#include "core/model/mirroring/ZVIPCProxy.h"

#include "core/link/SDConnectionRemoteProxy.h"
#include "core/link/SDLinkException.h"
#include "core/link/SDWire.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcMirror, "zerovan.mirror")

namespace {

QString className(const ZVAbstractIPC *object)
{
    return QString::fromLatin1(object ? object->metaObject()->className() : "nil");
}

QString typeName(const QVariant &value)
{
    return value.isValid() ? QString::fromLatin1(value.typeName()) : QStringLiteral("nil");
}

// Sends one change message; a value the frame writer refuses (no property
// list) is logged there and here, and the local change stands.
void send(const char *selector, const QVariantList &arguments)
{
    SDConnectionRemoteProxy *remote = ZVIPCProxy::remote();
    if (!remote)
        return;
    // The selector must be one the dispatcher has a signature for; without one, a warning is
    // logged and nothing is sent.
    const SDMethod *signature = ZVLinkDispatcher::changeMessageSignature(selector);
    if (!signature) {
        qCWarning(lcMirror, "*** No signature for %s", selector);
        return;
    }
    try {
        remote->call(*signature, arguments);
    } catch (const SDLinkException &e) {
        qCWarning(lcMirror).noquote() << "*** Ignored remote KVO (" << selector << "):" << e.name() << e.reason();
    }
}

} // namespace

// Runs for every proxy built, so the lookup is installed before the first routed call can be made
// through one.
ZVIPCProxy::ZVIPCProxy(ZVAbstractIPC *parent) : m_parent(parent) { ZVLinkDispatcher::installRoutedSignatureLookup(); }

bool ZVIPCProxy::isAgent() { return ZVCoreLibrary::isAgent(); }

QString ZVIPCProxy::prefix() { return isAgent() ? QStringLiteral("toClient") : QStringLiteral("toAgent"); }

QString ZVIPCProxy::autoprefix() { return isAgent() ? QStringLiteral("toAgent") : QStringLiteral("toClient"); }

bool ZVIPCProxy::canWireValue(const QVariant &value) { return SDWire::canWireValue(value); }

bool ZVIPCProxy::canWireValues(const QVariantList &values) { return SDWire::canWireValues(values); }

SDConnectionRemoteProxy *ZVIPCProxy::remote()
{
    RBApplicationDelegate *delegate = RBApplicationDelegate::current();
    return delegate ? delegate->counterpart() : nullptr;
}

QByteArray ZVIPCProxy::routedName(QByteArrayView selector) const
{
    // All four parts are filled in by one arg() call, so a percent sign and digit within the
    // identifier are not taken for a placeholder. In the agent, a ZVAbstractIPC described as abc
    // gives toClient_ZVAbstractIPC_abc_reload for the selector reload.
    return QStringLiteral("%1_%2_%3_%4")
        .arg(prefix(), className(parent()), parent() ? parent()->description() : QString(),
             QString::fromLatin1(selector))
        .toLatin1();
}

std::shared_ptr<SDReturnHandler> ZVIPCProxy::call(QByteArrayView selector, const QVariantList &arguments,
                                                  SDReturnHandler::Block onResult)
{
    ZVAbstractIPC *object = parent();
    // Looked up before the link is tested, so an unregistered selector throws even while no twin
    // is attached.
    const SDMethod *method = object ? SDMethodRegistry::find(object, selector) : nullptr;
    if (!method)
        throw SDLinkException(QStringLiteral("NSInvalidArgumentException"),
                              QStringLiteral("%1 has no method %2 for its twin")
                                  .arg(className(object), QString::fromLatin1(selector)));
    SDConnectionRemoteProxy *link = remote();
    // A null result here means that nothing was sent and that onResult will not run.
    if (!link)
        return nullptr;
    // Only the name changes for the crossing: result and argument codes stay those of the
    // registered method.
    SDMethod routed;
    routed.selector = routedName(selector);
    routed.resultCode = method->resultCode;
    routed.argumentCodes = method->argumentCodes;
    return link->call(routed, arguments, std::move(onResult));
}

void ZVIPCProxy::agentDidChangeValueForKey(const QString &key) { sendValue(true, key); }

void ZVIPCProxy::agentDidChange(int kind, const RBIndexSet &indexes, const QString &key)
{
    sendToMany(true, kind, indexes, key);
}

void ZVIPCProxy::clientDidChangeValueForKey(const QString &key) { sendValue(false, key); }

void ZVIPCProxy::clientDidChange(int kind, const RBIndexSet &indexes, const QString &key)
{
    sendToMany(false, kind, indexes, key);
}

void ZVIPCProxy::sendValue(bool agent, const QString &key)
{
    ZVAbstractIPC *object = parent();
    if (!object)
        return;
    // The wire forms of a whole member list of 100,000 at once took the
    // agent's memory up by half a gigabyte for a moment.
    if (object->hasIndexedAccessors(key)) {
        // The count is taken before any element is read: 2000 elements still go as one value, 2001
        // go in slices.
        const qsizetype count = object->countOfKey(key);
        if (count > ListSlice) {
            sendListInSlices(agent, key, count);
            return;
        }
    }
    const QVariant value = object->valueForKey(key);
    // An unsendable value ends here with a warning, and the twin is sent nothing.
    if (!canWireValue(value)) {
        qCWarning(lcMirror).noquote() << QStringLiteral("*** Ignored remote KVO because class %1 is unsupported (key %2 in %3)")
                                             .arg(typeName(value), key, className(object));
        return;
    }
    if (agent)
        send("agentDidChangeValue:forKey:objectID:", {value, key, object->description()});
    else
        send("client:didChangeValue:forKey:objectID:",
             {RBApplicationDelegate::current() ? RBApplicationDelegate::current()->clientID() : QString(), value, key,
              object->description()});
}

// The first slice is a setting, which starts the twin's list afresh, and each later one is an
// insertion behind what has already been sent, so the slices must go in ascending order. For 4500
// elements they are 0 to 1999, 2000 to 3999 and 4000 to 4499.
void ZVIPCProxy::sendListInSlices(bool agent, const QString &key, qsizetype count)
{
    ZVAbstractIPC *object = parent();
    const QString id = object->description();
    const QString clientID = !agent && RBApplicationDelegate::current() ? RBApplicationDelegate::current()->clientID()
                                                                         : QString();
    for (qsizetype from = 0; from < count; from += ListSlice) {
        const RBIndexSet indexes = RBIndexSet::range(quint64(from), quint64(qMin(ListSlice, count - from)));
        const QVariantList values = object->valuesAtIndexes(key, indexes);
        if (!wirable(values, key))
            return;
        if (from == 0) {
            if (agent)
                send("agentDidChangeValue:forKey:objectID:", {values, key, id});
            else
                send("client:didChangeValue:forKey:objectID:", {clientID, values, key, id});
        } else if (agent) {
            // The earlier slices have been sent by now, so the first index here equals the number
            // of elements already sent and the insertion appends.
            send("agentDidInsertValues:atIndexes:forKey:objectID:", {values, QVariant::fromValue(indexes), key, id});
        } else {
            send("client:didInsertValues:atIndexes:forKey:objectID:",
                 {clientID, values, QVariant::fromValue(indexes), key, id});
        }
    }
}

bool ZVIPCProxy::wirable(const QVariantList &values, const QString &key) const
{
    if (canWireValues(values))
        return true;
    QStringList types;
    for (const QVariant &value : values)
        types.append(typeName(value));
    qCWarning(lcMirror).noquote() << QStringLiteral("*** Ignored remote KVO because (%1) is unsupported (key %2 in %3)")
                                         .arg(types.join(QStringLiteral(", ")), key, className(parent()));
    return false;
}

void ZVIPCProxy::sendToMany(bool agent, int kind, const RBIndexSet &indexes, const QString &key)
{
    ZVAbstractIPC *object = parent();
    if (!object)
        return;
    // A setting ignores the indexes and sends the whole value, in slices where an indexed list is
    // long.
    if (kind == RBChangeSetting) {
        sendValue(agent, key);
        return;
    }
    const QString clientID = !agent && RBApplicationDelegate::current() ? RBApplicationDelegate::current()->clientID()
                                                                         : QString();
    const QString id = object->description();
    const QVariant indexValue = QVariant::fromValue(indexes);
    // Handled before the values are read, since a removal carries only indexes and these may no
    // longer name the removed elements in the list.
    if (kind == RBChangeRemoval) {
        if (agent)
            send("agentDidRemoveValuesAtIndexes:forKey:objectID:", {indexValue, key, id});
        else
            send("client:didRemoveValuesAtIndexes:forKey:objectID:", {clientID, indexValue, key, id});
        return;
    }
    // Other kinds stop here, so the last branch below can take whatever is not an insertion for a
    // replacement.
    if (kind != RBChangeInsertion && kind != RBChangeReplacement) {
        qCWarning(lcMirror).noquote() << QStringLiteral("*** Ignored remote KVO because %1 is an unsupported mutation type in %2:%3")
                                             .arg(kind)
                                             .arg(className(object), key);
        return;
    }
    // Only the elements at the indexes are read (and converted to their wire form).
    const QVariantList values = object->valuesAtIndexes(key, indexes);
    if (!wirable(values, key))
        return;
    // The two messages order their arguments differently, as their selectors do: an insertion puts
    // values before indexes, a replacement indexes before values.
    if (kind == RBChangeInsertion) {
        if (agent)
            send("agentDidInsertValues:atIndexes:forKey:objectID:", {values, indexValue, key, id});
        else
            send("client:didInsertValues:atIndexes:forKey:objectID:", {clientID, values, indexValue, key, id});
    } else {
        if (agent)
            send("agentDidReplaceValuesAtIndexes:withValues:forKey:objectID:", {indexValue, values, key, id});
        else
            send("client:didReplaceValuesAtIndexes:withValues:forKey:objectID:", {clientID, indexValue, values, key, id});
    }
}
