#pragma once
// The numbers of the connections' flood control and the size under which a
// joined channel gets an automatic WHO. Read for every outgoing line, also
// from the connections' flood-drain threads: the values are atomics.

#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <atomic>

class ZVFloodController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    static ZVFloodController *shared();

    bool floodEnabled() const { return m_floodEnabled.load(); }
    void setFloodEnabled(bool enabled) { m_floodEnabled.store(enabled); }
    qint32 floodDelay() const { return m_floodDelay.load(); }
    qint32 bufferMax() const { return m_bufferMax.load(); }
    qint32 whoLimit() const { return m_whoLimit.load(); }

    // The three flood values at once (any thread).
    ZVFloodSettings settings() const;

    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

private:
    std::atomic<bool> m_floodEnabled{true};
    std::atomic<qint32> m_floodDelay{10};
    std::atomic<qint32> m_bufferMax{512};
    std::atomic<qint32> m_whoLimit{50};
};
