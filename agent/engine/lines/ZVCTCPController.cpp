/*
 * Holds the CTCP and notice switches and decides whether a request may be answered. defaults gives
 * the values to register, loadPreferences copies a set of values into the members, and
 * answersRequest reads those members. A new switch needs its name in kSwitches as well as a line
 * in loadPreferences, with the same default in both.
 */
#include "agent/engine/lines/ZVCTCPController.h"
#include "core/utilities/observing/RBNumberValue.h"

RB_SHARED_CLASS(ZVCTCPController);

namespace {

// Every switch defaults to on.
const char *const kSwitches[] = {
    "ctcp",           "ctcpVersion", "ctcpTime",   "ctcpUserinfo", "ctcpPing",       "ctcpClientinfo",
    "ctcpFinger",     "ctcpSource",  "ctcpIcon",   "ctcpMultimedia", "ctcpToConsole", "showNotices",
};

bool boolFrom(const QVariantMap &values, const char *key, bool fallback)
{
    // Looks for the key itself, because value() would make a missing key look like a stored false.
    const auto found = values.constFind(QLatin1String(key));
    return found == values.constEnd() ? fallback : RBBoolValue(*found);
}

} // namespace

ZVCTCPController::ZVCTCPController(QObject *parent) : RBSharedObject(parent) {}

QVariantMap ZVCTCPController::defaults() const
{
    QVariantMap values;
    for (const char *key : kSwitches)
        values.insert(QLatin1String(key), true);
    values.insert(QStringLiteral("noticeToConsole"), QVariant::fromValue<qint16>(0));
    return values;
}

void ZVCTCPController::loadPreferences(const QVariantMap &values)
{
    // A key missing from `values` keeps its default (a partial load is not a
    // reset to false).
    m_ctcp = boolFrom(values, "ctcp", true);
    m_ctcpVersion = boolFrom(values, "ctcpVersion", true);
    m_ctcpTime = boolFrom(values, "ctcpTime", true);
    m_ctcpUserinfo = boolFrom(values, "ctcpUserinfo", true);
    m_ctcpPing = boolFrom(values, "ctcpPing", true);
    m_ctcpClientinfo = boolFrom(values, "ctcpClientinfo", true);
    m_ctcpFinger = boolFrom(values, "ctcpFinger", true);
    m_ctcpSource = boolFrom(values, "ctcpSource", true);
    m_ctcpIcon = boolFrom(values, "ctcpIcon", true);
    m_ctcpMultimedia = boolFrom(values, "ctcpMultimedia", true);
    m_ctcpToConsole = boolFrom(values, "ctcpToConsole", true);
    m_showNotices = boolFrom(values, "showNotices", true);
    // A missing key and text that is no number both give 0.
    m_noticesDestination = qint16(values.value(QStringLiteral("noticeToConsole"), 0).toInt());
}

bool ZVCTCPController::answersRequest(const QString &word) const
{
    // The main switch goes first: with it off, VERSION is refused even when ctcpVersion is on.
    if (!m_ctcp)
        return false;
    const QString w = word.toUpper();
    if (w == QLatin1String("VERSION"))
        return m_ctcpVersion;
    if (w == QLatin1String("TIME"))
        return m_ctcpTime;
    if (w == QLatin1String("USERINFO"))
        return m_ctcpUserinfo;
    if (w == QLatin1String("PING"))
        return m_ctcpPing;
    if (w == QLatin1String("CLIENTINFO"))
        return m_ctcpClientinfo;
    if (w == QLatin1String("FINGER"))
        return m_ctcpFinger;
    if (w == QLatin1String("SOURCE") || w == QLatin1String("URL"))
        return m_ctcpSource;
    // m_ctcp is known to be on here, so a word without a case above, such as GESTALT, is answered.
    return true;
}
