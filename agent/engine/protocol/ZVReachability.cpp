/*
 * Keeps one usable-or-not flag for the network and signals its changes. shared() hands out the
 * installed instance or a lazily made system one, which passes Qt's reachability reports to
 * reportUsable().
 */
#include "agent/engine/protocol/ZVReachability.h"

#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QPointer>

Q_LOGGING_CATEGORY(lcReachability, "zerovan.engine.reachability")

namespace {

// A QPointer clears itself when its object is deleted, so shared() then falls back to the system's
// instance.
QPointer<ZVReachability> g_installed;

bool reachabilityUsable(QNetworkInformation::Reachability reachability)
{
    // Unknown, local and site reachability all count as usable.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

// The system's answer through QNetworkInformation (NetworkManager on Linux).
// Without a backend to ask, the network counts as usable.
class SystemReachability : public ZVReachability
{
public:
    SystemReachability()
    {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            qCInfo(lcReachability) << "No network information backend; the network counts as usable";
            return;
        }
        QNetworkInformation *information = QNetworkInformation::instance();
        // The current state is read here because the signal connected below reports later changes
        // only.
        reportUsable(reachabilityUsable(information->reachability()));
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, this,
                         [this](QNetworkInformation::Reachability reachability) {
                             reportUsable(reachabilityUsable(reachability));
                         });
    }
};

} // namespace

ZVReachability::ZVReachability(QObject *parent) : QObject(parent) {}

ZVReachability::~ZVReachability() = default;

ZVReachability *ZVReachability::shared()
{
    if (g_installed)
        return g_installed.data();
    // Made once and not deleted at exit.
    static SystemReachability *system = new SystemReachability();
    return system;
}

void ZVReachability::setShared(ZVReachability *reachability)
{
    // Swapping emits nothing, and connections to the previous instance's signal stay with that
    // instance.
    g_installed = reachability;
}

bool ZVReachability::isNetworkUsable() const
{
    return m_usable;
}

void ZVReachability::reportUsable(bool usable)
{
    if (usable == m_usable)
        return;
    // Stored before the signal, so a slot that calls isNetworkUsable() sees the new value.
    m_usable = usable;
    Q_EMIT networkUsableChanged(usable);
}
