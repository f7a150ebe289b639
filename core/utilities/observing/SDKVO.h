#pragma once
// One observation of one key path of one object, as a value: the handler
// runs on every change until the SDKVO object is destroyed. The observed
// object is not owned; destroying it first ends the observation quietly.
//
//     m_observers.push_back(SDKVO::observe(connection, "channels", SDKVO::New | SDKVO::Old,
//         [](RBObservable *observee, const RBChange &change) { ... }));
//
// Dotted paths ("identity.nick") follow each intermediate object: when one is
// replaced, the observation moves to the new chain and the handler hears the
// leaf's old and new values.

#include "core/utilities/observing/RBObservable.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class SDKVO
{
public:
    // The observing options: new value, old value, an initial call before
    // observe() returns, and "prior", which is accepted but never sends a
    // notice ahead of the change.
    enum Option : int { New = 1, Old = 2, Initial = 4, Prior = 8 };
    using Handler = std::function<void(RBObservable *observee, const RBChange &change)>;

    [[nodiscard]] static std::unique_ptr<SDKVO> observe(RBObservable *observee, const QString &keyPath, int options,
                                                        Handler handler);
    ~SDKVO();
    SDKVO(const SDKVO &) = delete;
    SDKVO &operator=(const SDKVO &) = delete;

    RBObservable *observee() const { return m_observee.data(); }
    QString keyPath() const { return m_keyPath; }
    Handler handler() const;
    void setHandler(Handler handler);

private:
    SDKVO(RBObservable *observee, const QString &keyPath, int options, Handler handler);

    struct Link
    {
        QPointer<RBObservable> object;
        quint64 observer = 0;
    };
    void attachFrom(size_t first);
    void detachFrom(size_t first);
    void linkChanged(size_t index, const RBChange &change);
    QVariant leafValue() const;
    void deliver(RBChange change);

    QPointer<RBObservable> m_observee;
    QString m_keyPath;
    QStringList m_keys;
    int m_options = 0;
    mutable QMutex m_handlerMutex;
    Handler m_handler;
    std::vector<Link> m_links;
    QVariant m_lastLeaf; // dotted paths with the old-value option
};
