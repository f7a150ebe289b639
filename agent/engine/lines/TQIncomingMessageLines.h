#pragma once
// Received messages, actions, CTCP requests and replies, notices and
// services notices: the automatic CTCP answers and their rate limit.
//
// CTCP answers honour the user's per-type switches ("ctcpVersion",
// "ctcpTime", "ctcpUserinfo", "ctcpPing", "ctcpFinger", "ctcpClientinfo",
// "ctcpSource" for SOURCE and URL; GESTALT follows "ctcp") and are limited
// to 4 per 10 s per connection: a burst of requests cannot make us flood
// ourselves off the server; what is over the limit is dropped with one log
// line per burst.

#include <QDateTime>
#include <QHash>
#include <QString>

#include <deque>
#include <functional>

class QObject;

namespace TQCTCPReplies {

// What an answer needs from the agent; tests replace parts of it.
struct Environment
{
    std::function<bool(const QString &switchKey)> enabled; // null: every switch on
    QString bundleVersion;                                 // the program's version
    QString loginName;                                     // getpwuid(getuid())->pw_name
    QString siteAddress;                                   // the "ctcpSiteAddress" setting
    QDateTime now;                                         // for TIME
    QString gestalt;                                       // the GESTALT text
    // The agent's values: version, login, site setting, the current time,
    // the system information.
    static Environment current();
};

// The switch that governs a request type (upper-cased), or "" for a type
// we never answer.
QString switchForType(const QString &type);
// The reply text for a request (type compared ignoring case); empty for no
// reply (unknown type, switch off, nothing to say).
QString replyText(const QString &type, const QString &argument, const Environment &environment);
// The NOTICE that carries it: "NOTICE <nick> :\x01<text>\x01".
QString replyLine(const QString &nickname, const QString &text);
// The date as TIME answers it ("2026-12-14 12:00:00 +0000", UTC).
QString timeText(const QDateTime &when);

} // namespace TQCTCPReplies

// At most `limit` answers per `windowSeconds` for each connection.
class TQCTCPReplyLimiter
{
public:
    static constexpr int Limit = 4;
    static constexpr double WindowSeconds = 10.0;

    // True when an answer on `connection` may go out now (and counts it).
    bool allow(const QObject *connection);
    void forget(const QObject *connection) { m_sent.remove(connection); }

    // Seconds of a monotonic clock; tests set their own.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    static TQCTCPReplyLimiter &shared();
    // The same rate for the sounds and alerts of CTCP requests.
    static TQCTCPReplyLimiter &sharedForNotifications();

private:
    struct Window
    {
        std::deque<double> times;
        bool reported = false;
    };
    std::function<double()> m_clock;
    QHash<const QObject *, Window> m_sent;
};
