#include "agent/services/control/ZVFloodController.h"
#include "core/utilities/observing/RBNumberValue.h"

RB_SHARED_CLASS(ZVFloodController);

ZVFloodController *ZVFloodController::shared()
{
    return sharedInstance<ZVFloodController>();
}

ZVFloodSettings ZVFloodController::settings() const
{
    ZVFloodSettings s;
    s.floodEnabled = floodEnabled();
    s.bufferMax = quint32(qMax(0, bufferMax()));
    s.floodDelay = floodDelay();
    return s;
}

QVariantMap ZVFloodController::defaults() const
{
    return {{QStringLiteral("floodEnabled"), true},
            {QStringLiteral("floodDelay"), qint64(10)},
            {QStringLiteral("bufferMax"), qint64(512)},
            {QStringLiteral("whoLimit"), qint64(50)}};
}

void ZVFloodController::loadPreferences(const QVariantMap &values)
{
    setFloodEnabled(RBBoolValue(values.value(QStringLiteral("floodEnabled"))));
    m_floodDelay.store(values.value(QStringLiteral("floodDelay")).toInt());
    m_bufferMax.store(values.value(QStringLiteral("bufferMax")).toInt());
    m_whoLimit.store(values.value(QStringLiteral("whoLimit")).toInt());
}
