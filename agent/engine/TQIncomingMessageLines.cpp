/*
 * Answers CTCP requests: replyText() picks the answer for a request type from an Environment,
 * replyLine() wraps it as a NOTICE, and TQCTCPReplyLimiter caps the answers per connection.
 * Environment::current() gathers the defaults, login name, time and machine facts beforehand, so
 * replyText() works from its arguments alone. A type that is unknown or switched off yields an
 * empty text.
 */
#include "agent/engine/TQIncomingMessageLines.h"

#include "core/utilities/RBSystemInformation.h"
#include "core/utilities/RBUserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>

#include <pwd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcIncomingMessage, "zerovan.agent.message")

#ifndef ZV_BUNDLE_VERSION
#define ZV_BUNDLE_VERSION "0"
#endif

namespace {

QString loginNameOfUser()
{
    // getpwuid() gives null for a user without a password entry, and $USER steps in. The name is
    // converted at once because the entry lives in static storage that a later call may overwrite.
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

TQCTCPReplies::Environment TQCTCPReplies::Environment::current()
{
    Environment e;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Reads the defaults when it is called, so a switch changed later still counts, while the
    // other fields are a snapshot of this moment.
    e.enabled = [defaults](const QString &key) {
        const QVariant v = defaults ? defaults->value(key) : QVariant();
        return v.isValid() ? v.toBool() : true; // registered defaults: all on
    };
    const QString appVersion = QCoreApplication::applicationVersion();
    e.bundleVersion = appVersion.isEmpty() ? QStringLiteral(ZV_BUNDLE_VERSION) : appVersion;
    e.loginName = loginNameOfUser();
    e.siteAddress = defaults ? defaults->value(QStringLiteral("ctcpSiteAddress")).toString() : QString();
    e.now = QDateTime::currentDateTimeUtc();
    e.gestalt = QStringLiteral("Machine type: %1, ").arg(RBSystemInformation::machineType())
                + QStringLiteral("CPU info: %1x@%2, ")
                      .arg(RBSystemInformation::countProcessors())
                      .arg(RBSystemInformation::processorClockSpeedString())
                + QStringLiteral("System version: %1").arg(RBSystemInformation::systemVersionString());
    return e;
}

QString TQCTCPReplies::switchForType(const QString &type)
{
    // A new reply type needs an entry here as well as its branch in replyText(), which gives up on
    // an empty key. GESTALT has no switch of its own and names the master switch.
    static const QHash<QString, QString> switches = {
        {QStringLiteral("VERSION"), QStringLiteral("ctcpVersion")},
        {QStringLiteral("TIME"), QStringLiteral("ctcpTime")},
        {QStringLiteral("USERINFO"), QStringLiteral("ctcpUserinfo")},
        {QStringLiteral("PING"), QStringLiteral("ctcpPing")},
        {QStringLiteral("FINGER"), QStringLiteral("ctcpFinger")},
        {QStringLiteral("CLIENTINFO"), QStringLiteral("ctcpClientinfo")},
        {QStringLiteral("GESTALT"), QStringLiteral("ctcp")},
        {QStringLiteral("SOURCE"), QStringLiteral("ctcpSource")},
        {QStringLiteral("URL"), QStringLiteral("ctcpSource")},
    };
    return switches.value(type.toUpper());
}

QString TQCTCPReplies::timeText(const QDateTime &when)
{
    // The fixed offset holds only because of the conversion: 14:05:00 at +0200 becomes "12:05:00
    // +0000".
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString TQCTCPReplies::replyText(const QString &type, const QString &argument, const Environment &environment)
{
    const QString upper = type.toUpper();
    const QString key = switchForType(upper);
    if (key.isEmpty())
        return {};
    // An Environment without an `enabled` function counts as everything switched on.
    if (environment.enabled && (!environment.enabled(QStringLiteral("ctcp")) || !environment.enabled(key)))
        return {};
    if (upper == QLatin1String("VERSION"))
        return QStringLiteral("VERSION Zerovan (Agent build %1)").arg(environment.bundleVersion);
    if (upper == QLatin1String("TIME"))
        return QStringLiteral("TIME %1").arg(timeText(environment.now));
    if (upper == QLatin1String("USERINFO"))
        return QStringLiteral("USERINFO %1").arg(environment.loginName);
    if (upper == QLatin1String("PING"))
        return QStringLiteral("PING %1").arg(argument);
    if (upper == QLatin1String("FINGER"))
        return environment.loginName;
    if (upper == QLatin1String("CLIENTINFO"))
        return QStringLiteral("CLIENTINFO VERSION TIME USERINFO PING GESTALT SOURCE");
    if (upper == QLatin1String("GESTALT"))
        return environment.gestalt;
    return environment.siteAddress; // SOURCE, URL
}

QString TQCTCPReplies::replyLine(const QString &nickname, const QString &text)
{
    // Both places are filled in one arg() call, so a "%1" inside the text stays as it is; chained
    // calls would replace it.
    return QStringLiteral("NOTICE %1 :\x01%2\x01").arg(nickname, text);
}

bool TQCTCPReplyLimiter::allow(const QObject *connection)
{
    // The default clock is monotonic, so a change of the system time neither frees nor blocks
    // answers.
    if (!m_clock) {
        static QElapsedTimer monotonic;
        if (!monotonic.isValid())
            monotonic.start();
        m_clock = [] { return monotonic.nsecsElapsed() / 1e9; };
    }
    const double now = m_clock();
    Window &window = m_sent[connection];
    // The times stand oldest first, so dropping from the front leaves just the current window. An
    // answer exactly WindowSeconds old no longer counts.
    while (!window.times.empty() && now - window.times.front() >= WindowSeconds)
        window.times.pop_front();
    if (int(window.times.size()) < Limit) {
        // Only allowed answers are recorded, so a flood of refused requests does not prolong the
        // block.
        window.times.push_back(now);
        window.reported = false;
        return true;
    }
    // One log line per run of refusals; the next allowed answer clears the flag.
    if (!window.reported) {
        window.reported = true;
        qCInfo(lcIncomingMessage, "CTCP answers over %d per %.0f s on one connection are dropped", Limit, WindowSeconds);
    }
    return false;
}

TQCTCPReplyLimiter &TQCTCPReplyLimiter::shared()
{
    static TQCTCPReplyLimiter limiter;
    return limiter;
}
