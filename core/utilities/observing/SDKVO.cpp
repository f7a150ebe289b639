/*
 * Observes a dotted key path by keeping one observer per key, each on the object that the key
 * before it led to. A change at the last key goes on to the handler, while a change higher up
 * drops the observers below it, walks the new objects and reports the leaf found there. The
 * constructor attaches the chain and the destructor takes it down. The handler sits behind a mutex
 * and is copied out before each call.
 */
#include "core/utilities/observing/SDKVO.h"

std::unique_ptr<SDKVO> RBObservable::observeKeyPath(const QString &keyPath, int options,
                                                    std::function<void(RBObservable *, const RBChange &)> handler)
{
    return SDKVO::observe(this, keyPath, options, std::move(handler));
}

std::unique_ptr<SDKVO> SDKVO::observe(RBObservable *observee, const QString &keyPath, int options, Handler handler)
{
    std::unique_ptr<SDKVO> observation(new SDKVO(observee, keyPath, options, std::move(handler)));
    // Runs once the chain is attached, and passes through deliver(), so without New the initial
    // call carries an empty new value.
    if ((options & Initial) && observee) {
        RBChange change;
        change.newValue = observation->leafValue();
        observation->deliver(change);
    }
    return observation;
}

SDKVO::SDKVO(RBObservable *observee, const QString &keyPath, int options, Handler handler)
    : m_observee(observee), m_keyPath(keyPath), m_keys(keyPath.split(QLatin1Char('.'))), m_options(options),
      m_handler(std::move(handler))
{
    m_links.resize(size_t(m_keys.size()));
    if (!observee)
        return;
    // Splitting an empty path still gives one (empty) key, so the first link exists.
    m_links[0].object = observee;
    attachFrom(0);
    // Once an intermediate object is replaced, the old leaf can no longer be read through the
    // path, so dotted paths keep their own copy.
    if (m_keys.size() > 1 && (m_options & Old))
        m_lastLeaf = leafValue();
}

SDKVO::~SDKVO()
{
    // The observers capture a raw this, so they have to go before the members do.
    detachFrom(0);
    setHandler(nullptr);
}

SDKVO::Handler SDKVO::handler() const
{
    QMutexLocker lock(&m_handlerMutex);
    return m_handler;
}

void SDKVO::setHandler(Handler handler)
{
    QMutexLocker lock(&m_handlerMutex);
    m_handler = std::move(handler);
}

namespace {
RBObservable *observableValue(const QVariant &value)
{
    // Reading the data as a QObject pointer is valid only for such a type; a number or string ends
    // the chain with null.
    if (!(value.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return qobject_cast<RBObservable *>(*static_cast<QObject *const *>(value.constData()));
}
} // namespace

// Observes m_keys[i] on m_links[i].object for i >= first, finding each next
// object as the value of the previous key.
void SDKVO::attachFrom(size_t first)
{
    // For "identity.nick", link 0 observes "identity" on the observee and link 1 observes "nick"
    // on the object found there. A null object ends the walk and leaves the later links without an
    // observer.
    for (size_t i = first; i < m_links.size(); ++i) {
        Link &link = m_links[i];
        if (!link.object)
            return;
        const bool leaf = i + 1 == m_links.size();
        const QString &key = m_keys.at(qsizetype(i));
        link.observer = link.object->addObserver(
            key, [this, i](RBObservable *, const QString &, const RBChange &change) { linkChanged(i, change); },
            leaf && (m_options & Old));
        if (leaf)
            return;
        m_links[i + 1].object = observableValue(link.object->valueForKey(key));
    }
}

// Ends the observations of links >= first; the objects below the observee
// are forgotten.
void SDKVO::detachFrom(size_t first)
{
    for (size_t i = first; i < m_links.size(); ++i) {
        Link &link = m_links[i];
        if (link.object && link.observer)
            link.object->removeObserver(link.observer);
        link.observer = 0;
        if (i > 0)
            link.object.clear();
    }
}

QVariant SDKVO::leafValue() const
{
    return m_observee ? m_observee->valueForKeyPath(m_keyPath) : QVariant();
}

void SDKVO::linkChanged(size_t index, const RBChange &change)
{
    if (index + 1 == m_links.size()) {
        if (m_links.size() > 1 && (m_options & Old)) {
            RBChange leaf = change;
            if (leaf.kind == RBChangeSetting)
                leaf.oldValue = m_lastLeaf;
            // Updated before the handler runs, so that a change made inside the handler starts
            // from the current value.
            m_lastLeaf = leafValue();
            deliver(leaf);
        } else {
            deliver(change);
        }
        return;
    }
    // An intermediate object changed: observe the new chain below it.
    detachFrom(index + 1);
    // detachFrom() has just cleared the lower objects, so the next one is read anew before
    // attachFrom() starts from it.
    if (m_links[index].object)
        m_links[index + 1].object = observableValue(m_links[index].object->valueForKey(m_keys.at(qsizetype(index))));
    attachFrom(index + 1);
    RBChange leaf;
    leaf.newValue = leafValue();
    if (m_options & Old) {
        leaf.oldValue = m_lastLeaf;
        m_lastLeaf = leaf.newValue;
    }
    deliver(leaf);
}

void SDKVO::deliver(RBChange change)
{
    // The copy lets the handler run without the lock held, so it can call setHandler() itself and
    // stays alive if it is replaced meanwhile.
    const Handler handler = this->handler();
    if (!handler || !m_observee)
        return;
    if (!(m_options & New))
        change.newValue = QVariant();
    if (!(m_options & Old))
        change.oldValue = QVariant();
    handler(m_observee.data(), change);
}
