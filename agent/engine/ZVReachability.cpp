/*
 * Tells whether the network is usable, from an installed object or else from one backed by
 * QNetworkInformation. The latter caches a yes or no and signals only when that answer flips.
 */
#include "agent/engine/ZVReachability.h"

#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QPointer>

Q_LOGGING_CATEGORY(lcReachability, "zerovan.engine.reachability")

namespace {

QPointer<ZVReachability> g_installed;

bool usable(QNetworkInformation::Reachability reachability)
{
    // Unknown, Local and Site count as usable too; only a definite Disconnected does not.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

// The system's answer through QNetworkInformation (NetworkManager on Linux).
class SystemReachability : public ZVReachability
{
public:
    SystemReachability()
    {
        // Without a backend m_usable keeps its initial true and no signal is ever connected.
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            qCInfo(lcReachability) << "No network information backend; the network counts as usable";
            return;
        }
        QNetworkInformation *information = QNetworkInformation::instance();
        m_usable = usable(information->reachability());
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, this,
                         [this](QNetworkInformation::Reachability reachability) {
                             const bool now = usable(reachability);
                             // A move from Site to Online, for example, is a reachability change
                             // but leaves the answer the same, so nobody is told.
                             if (now == m_usable)
                                 return;
                             m_usable = now;
                             Q_EMIT networkUsableChanged(now);
                         });
    }

    bool isNetworkUsable() const override { return m_usable; }

private:
    bool m_usable = true;
};

} // namespace

ZVReachability::ZVReachability(QObject *parent) : QObject(parent) {}

ZVReachability::~ZVReachability() = default;

ZVReachability *ZVReachability::shared()
{
    // The QPointer turns null when the installed object is destroyed, and the system's answer
    // takes over again.
    if (g_installed)
        return g_installed.data();
    static SystemReachability *system = new SystemReachability();
    return system;
}

void ZVReachability::setShared(ZVReachability *reachability)
{
    g_installed = reachability;
}

bool ZVReachability::isNetworkUsable() const
{
    return true;
}
