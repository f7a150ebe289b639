/*
 * Turns received IRC messages, actions, notices and CTCP lines into model changes, display text,
 * alerts and automatic answers. A CTCP request passes the user's switches and a rate limiter for
 * its connection before its answer is built and wrapped in a NOTICE. STATUS answers from NickServ
 * are picked out of messages and notices alike; they set the buddies' authenticated state and are
 * not shown. Text from peers is decrypted in place before the base class updates the model, so
 * later steps read clear text. Notices run their tests once and keep the results, because
 * destination, model update and visibility all depend on them.
 */
#include "agent/engine/lines/TQIncomingMessageLines.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQIncomingLines.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/fish/ZVFishSeam.h"
#include "agent/engine/people/ZVNickservController.h"
#include "core/utilities/text/ZVStringTables.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/buddies/ZVAbstractRuleController.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/system/RBSystemInformation.h"
#include "core/utilities/text/ZVColorUtilities.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>

#include <cmath>
#include <pwd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcIncomingMessage, "zerovan.agent.message")

#ifndef ZV_BUNDLE_VERSION
#define ZV_BUNDLE_VERSION "0"
#endif

namespace {

// The user database is asked first; the USER variable serves when it has no entry or no name for
// this user id. The result can still be empty if neither knows a name.
QString loginNameOfUser()
{
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// May be null, and callers must test it: without a controller no sender is ignored by rule.
ZVAbstractRuleController *rules() { return ZVAbstractRuleController::existingInstance(); }

// Connection, server and network may each be missing; the name is then empty.
QString networkName(ZVAbstractConnection *connection)
{
    ZVAbstractServer *server = connection ? connection->server() : nullptr;
    ZVAbstractNetwork *network = server ? server->network() : nullptr;
    return network ? network->name() : QString();
}

// "STATUS nick level" from "NickServ" about a nickname our checker asked for.
bool statusLineCounts(const QString &sender, const QString &text, ZVAbstractConnection *connection)
{
    // Sender and keyword must match exactly, case included. Anything else stays an ordinary line
    // and is shown as such.
    if (sender != QLatin1String("NickServ") || !text.startsWith(QLatin1String("STATUS ")))
        return false;
    // Empty fields are skipped, so "STATUS anna 3" and the same text with doubled blanks both give
    // "anna".
    const QString nickname = text.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty);
    if (nickname.isEmpty() || !connection)
        return false;
    // The agent's connection keeps its checker as a member; a stand-in
    // connection may name one as the "nickservController" property.
    if (auto *engine = qobject_cast<TQConnection *>(connection))
        return engine->nickservController() && engine->nickservController()->wasAskedRecently(nickname);
    // The method is looked up by name at run time. A checker without a fitting invokable
    // wasAskedRecently counts as not having asked, and the direct call makes sure the result is
    // filled in before it is read.
    QObject *checker = connection->property("nickservController").value<QObject *>();
    bool asked = false;
    if (!checker
        || !QMetaObject::invokeMethod(checker, "wasAskedRecently", Qt::DirectConnection, Q_RETURN_ARG(bool, asked),
                                      Q_ARG(QString, nickname)))
        return false;
    return asked;
}

// The buddy's online person takes the answer: authenticated at level 3.
void applyStatusAnswer(const QString &text, ZVAbstractConnection *connection)
{
    // Three words are needed: the keyword, the nickname and the level. A shorter answer changes
    // nobody.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 3 || !connection)
        return;
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    ZVAbstractServer *server = connection->server();
    if (!agent)
        return;
    // A level that is not a number reads as 0, so whatever is not 3 takes the authenticated state
    // away: "STATUS anna 3" sets it, "STATUS anna 1" clears it.
    const bool authenticated = words.at(2).toInt() == 3;
    // The list answers with the buddies' persons; a list entry stands for its
    // real person.
    for (QObject *buddy : agent->buddiesWithName(words.at(1), server ? server->network() : nullptr)) {
        // An object that is neither a person nor an entry with a real person is skipped.
        auto *person = qobject_cast<ZVAbstractPerson *>(buddy);
        if (auto *entry = person ? nullptr : qobject_cast<ZVAbstractPseudoPerson *>(buddy))
            person = entry->realPerson();
        if (person)
            person->setAuthenticated(authenticated);
    }
}

TQChannel *asChannelOfLine(ZVAbstractChannel *chat) { return qobject_cast<TQChannel *>(chat); }

// An empty function means the system clock, so it must be tested before it is called. It is a
// static inside a function and therefore exists before its first use.
std::function<double()> &replyClock()
{
    static std::function<double()> clock;
    return clock;
}

} // namespace

// The switches are looked up when a reply asks for them, while the site address and the time are
// copied here. A fresh environment is therefore needed for each answer, or TIME would repeat an
// old moment.
TQCTCPReplies::Environment TQCTCPReplies::Environment::current()
{
    Environment e;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    e.enabled = [defaults](const QString &key) {
        const QVariant v = defaults ? defaults->value(key) : QVariant();
        return v.isValid() ? RBBoolValue(v) : true; // registered defaults: all on
    };
    // The version set on the application wins; the one compiled in is used when none was set, and
    // that is "0" unless the build defines it.
    const QString appVersion = QCoreApplication::applicationVersion();
    e.bundleVersion = appVersion.isEmpty() ? QStringLiteral(ZV_BUNDLE_VERSION) : appVersion;
    // What describes the user and the machine does not change while the
    // agent runs: read once (it takes files under /proc and /sys).
    static const QString login = loginNameOfUser();
    // Each piece fills its own places before the pieces are joined, so a percent sign in the
    // machine type is not taken for a place by a later value.
    static const QString gestalt =
        QStringLiteral("Machine type: %1, ").arg(RBSystemInformation::machineType())
        + QStringLiteral("CPU info: %1x@%2, ")
              .arg(RBSystemInformation::countProcessors())
              .arg(RBSystemInformation::processorClockSpeedString())
        + QStringLiteral("System version: %1").arg(RBSystemInformation::systemVersionString());
    e.loginName = login;
    e.siteAddress = defaults ? defaults->value(QStringLiteral("ctcpSiteAddress")).toString() : QString();
    e.now = QDateTime::currentDateTimeUtc();
    e.gestalt = gestalt;
    return e;
}

QString TQCTCPReplies::switchForType(const QString &type)
{
    // A type added here also needs its own branch in replyText, because a type without one falls
    // through to the site address at the end.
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
    // The conversion to UTC is what makes the fixed "+0000" true: 14:00 in a zone two hours ahead
    // is written as 12:00.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString TQCTCPReplies::replyText(const QString &type, const QString &argument, const Environment &environment)
{
    const QString upper = type.toUpper();
    const QString key = switchForType(upper);
    if (key.isEmpty())
        return {};
    // Two switches must be on: "ctcp", which governs all types, and the type's own. GESTALT asks
    // for the same one twice.
    if (environment.enabled && (!environment.enabled(QStringLiteral("ctcp")) || !environment.enabled(key)))
        return {};
    if (upper == QLatin1String("VERSION"))
        return QStringLiteral("VERSION Zerovan (Agent build %1)").arg(environment.bundleVersion);
    if (upper == QLatin1String("TIME"))
        return QStringLiteral("TIME %1").arg(timeText(environment.now));
    if (upper == QLatin1String("USERINFO"))
        return QStringLiteral("USERINFO %1").arg(environment.loginName);
    // The argument goes back unchanged, so the asker can work out the delay from the value it
    // sent.
    if (upper == QLatin1String("PING"))
        return QStringLiteral("PING %1").arg(argument);
    // The bare value without the type in front, so an empty login name means no reply at all.
    if (upper == QLatin1String("FINGER"))
        return environment.loginName;
    // Fixed text, not built from the switch table: a new type has to be added here by hand.
    if (upper == QLatin1String("CLIENTINFO"))
        return QStringLiteral("CLIENTINFO VERSION TIME USERINFO PING GESTALT SOURCE");
    if (upper == QLatin1String("GESTALT"))
        return environment.gestalt;
    // Empty when no address is set, which callers take as no reply.
    return environment.siteAddress; // SOURCE, URL
}

QString TQCTCPReplies::replyLine(const QString &nickname, const QString &text)
{
    // Both values are filled in one pass, so a "%1" or "%2" inside the nickname or the text stays
    // as it is. The \x01 characters at both ends mark the text as CTCP.
    return QStringLiteral("NOTICE %1 :\x01%2\x01").arg(nickname, text);
}

// Keeps the times of the answers given within the last ten seconds. With answers at 0, 1, 2 and 3
// s, a request at 5 s is refused; at 10 s the first time has run out and the request passes.
// Refused requests are not recorded, so a steady flood still gets four answers in each window
// instead of being shut out for good.
bool TQCTCPReplyLimiter::allow(const QObject *connection)
{
    // The default clock is installed on first use unless one was set before. It is monotonic, so
    // setting the system time neither frees nor blocks a window.
    if (!m_clock) {
        static QElapsedTimer monotonic;
        if (!monotonic.isValid())
            monotonic.start();
        m_clock = [] { return monotonic.nsecsElapsed() / 1e9; };
    }
    const double now = m_clock();
    // Creates the window on a connection's first request. It stays until forget() is called, and
    // the key is the bare pointer, so an object later created at the same address would inherit
    // the old times.
    Window &window = m_sent[connection];
    // Times are added in order, so the oldest is in front and the loop can stop at the first one
    // still inside the window.
    while (!window.times.empty() && now - window.times.front() >= WindowSeconds)
        window.times.pop_front();
    if (int(window.times.size()) < Limit) {
        window.times.push_back(now);
        // An accepted answer ends the burst, so the next refusal is logged again.
        window.reported = false;
        return true;
    }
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

// A second instance with its own counts, so that sounds and alerts do not use up the answers
// counted by shared().
TQCTCPReplyLimiter &TQCTCPReplyLimiter::sharedForNotifications()
{
    static TQCTCPReplyLimiter limiter;
    return limiter;
}

// ---- TQIncomingMessage --------------------------------------------------------------------

QStringList TQIncomingMessage::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat"),
            QStringLiteral("msgDescription")};
}

// The target decides, not the sender: whatever is not a channel name counts as private.
bool TQIncomingMessage::isPrivate() const { return !IRCStringExtensions::isChannelName(text(MsgChat)); }

bool TQIncomingMessage::isNickServStatusLine() const
{
    return statusLineCounts(getNick(), getDescription(), connection());
}

// Private and public messages are separate questions to the rules, so a person may be ignored in
// one and heard in the other. An unknown sender is not ignored.
bool TQIncomingMessage::isIgnored()
{
    ZVAbstractPerson *sender = person();
    ZVAbstractRuleController *controller = rules();
    if (!sender || !controller)
        return false;
    return isPrivate() ? controller->shouldIgnorePrivateMessagesFromPerson(sender)
                       : controller->shouldIgnorePublicMessagesFromPerson(sender);
}

int TQIncomingMessage::destination()
{
    const QString target = text(MsgChat);
    // Tested before the private case, so such a target does not end up in a query. For "@#room"
    // the first character is cut and "#room" is kept in MsgExtra.
    if (IRCStringExtensions::isStatusedChannelName(target)) {
        setEntry(MsgExtra, target.mid(1));
        return 8;
    }
    if (isPrivate()) {
        ZVAbstractConnection *c = connection();
        // An open query with the sender gives 9; without one, or without a connection, the result
        // is 11.
        return c && c->queryWithName(getNick()) ? 9 : 11;
    }
    return TQIncomingLine::destination();
}

void TQIncomingMessage::updateBuddyFromStatus() { applyStatusAnswer(getDescription(), connection()); }

void TQIncomingMessage::updateModel()
{
    // A STATUS answer stops here: it is neither decrypted nor matched for highlights, and the base
    // update does not run.
    if (isNickServStatusLine()) {
        m_isNickServ = true;
        updateBuddyFromStatus();
        return;
    }
    ZVAbstractChannel *chat = channel();
    ZVFishSeam *fish = ZVFishSeam::shared();
    // An empty result means the text could not be decrypted. It then stays as received, and the
    // line is marked as unencrypted.
    if (chat && fish->shouldEncrypt(chat) && hasEntry(MsgDescription)) {
        const QString clear = fish->decrypt(chat, text(MsgDescription));
        if (!clear.isEmpty())
            setEntry(MsgDescription, clear);
        else
            setUnencrypted(true);
    }
    // Must follow the decryption, or highlight words would be compared with the encrypted text.
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (agent && agent->matchesHighlight(getDescription(), chat, connection()))
        setHighlighted(true);
    TQIncomingLine::updateModel();
    // The highlight is recorded last, so that the dictionary handed to the channel is made from
    // the finished line.
    if (chat && highlighted())
        chat->addHighlightOccurence(displayDictionary());
}

bool TQIncomingMessage::isVisible()
{
    // Tested afresh instead of reading m_isNickServ, so the answer does not depend on updateModel
    // having run.
    if (isNickServStatusLine()) {
        m_isNickServ = true;
        return false;
    }
    return true;
}

int TQIncomingMessage::sound()
{
    // A highlight comes before the kind of target, so a highlighted private message also gives 10.
    if (highlighted())
        return 10;
    if (IRCStringExtensions::isChannelName(text(MsgChat)))
        return 1;
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (agent && agent->alwaysPlayPrivate())
        return 0;
    // Without alwaysPlayPrivate, a query that has had its first message gives -1; a new or missing
    // query gives 0.
    TQChannel *query = asChannelOfLine(channel());
    return query && query->hasReceivedFirstMessage() ? -1 : 0;
}

std::optional<TQAlert> TQIncomingMessage::alert()
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (!agent || !agent->desktopAlerts())
        return std::nullopt;
    if (agent->alertsOnlyWhenInactive() && agent->isActive())
        return std::nullopt;
    // The first enabled kind wins, and a disabled one falls through. A highlighted channel message
    // with highlight alerts off but public alerts on still gets ALERT3.
    QString titleKey;
    if (highlighted() && agent->highlightAlerts())
        titleKey = QStringLiteral("ALERT1");
    else if (isPrivate() && agent->privateAlerts())
        titleKey = QStringLiteral("ALERT2");
    else if (!isPrivate() && agent->publicAlerts())
        titleKey = QStringLiteral("ALERT3");
    if (titleKey.isEmpty())
        return std::nullopt;
    const QString title = ZVStringTables::alerts(titleKey);
    // A message made of formatting codes alone is empty after stripping and raises no alert.
    const QString description = ZVColorUtilities::strippedString(getDescription());
    const QString alertText = QStringLiteral("%1: %2").arg(getNick(), description);
    if (title.isEmpty() || description.isEmpty())
        return std::nullopt;
    return TQAlert{title, alertText, channel()};
}

// The prefix goes into the display values alone; the line's own nickname entry stays bare. With
// "@" as prefix, "anna" is shown as "@anna".
void TQIncomingMessage::fillDisplayValues(DisplayValues &values)
{
    TQIncomingLine::fillDisplayValues(values);
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    const QString nickname = values[MsgNickname].toString();
    if (nickname.isEmpty() || !agent || !agent->displayPrefix())
        return;
    ZVAbstractChannel *chat = channel();
    // The lookup needs the bare nickname, so it has to come before the prefix is added.
    ZVAbstractPerson *member = chat ? chat->personWithName(nickname) : nullptr;
    ZVAbstractIdentity *identity = member ? member->identity() : nullptr;
    const QString prefix = identity ? identity->prefixablePrivileges() : QString();
    if (!prefix.isEmpty())
        values[MsgNickname] = prefix + nickname;
}

QString TQIncomingMessage::plainDescriptionBody()
{
    const QString nick = getNick();
    const QString text = getDescription();
    QString body;
    // The three extra characters are "<" and "> ".
    body.reserve(nick.size() + text.size() + 3);
    return body.append(QLatin1Char('<')).append(nick).append(QLatin1String("> ")).append(text);
}

QString TQIncomingAction::plainDescriptionBody()
{
    const QString nick = getNick();
    const QString text = getDescription();
    // The action mark, as other clients write an action in a text log.
    QString body;
    // Again three extra characters: "* " and the blank before the text, as in "* anna waves".
    body.reserve(nick.size() + text.size() + 3);
    return body.append(QLatin1String("* ")).append(nick).append(QLatin1Char(' ')).append(text);
}

// ---- TQIncomingCTCPRequest ---------------------------------------------------------------

QStringList TQIncomingCTCPRequest::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat"),
            QStringLiteral("msgDescription"), QStringLiteral("msgUnused")};
}

bool TQIncomingCTCPRequest::isIgnored()
{
    // With CTCP switched off, requests are ignored whoever sends them, before any rule is asked.
    if (!ZVCTCPController::shared()->ctcpEnabled())
        return true;
    ZVAbstractPerson *sender = person();
    ZVAbstractRuleController *controller = rules();
    return sender && controller && controller->shouldIgnoreCTCPMessagesFromPerson(sender);
}

int TQIncomingCTCPRequest::destination()
{
    // The console setting wins even when a query with the sender is open.
    if (ZVCTCPController::shared()->ctcpToConsole())
        return 4;
    ZVAbstractConnection *c = connection();
    return c && c->queryWithName(getNick()) ? 9 : 11;
}

std::optional<TQAlert> TQIncomingCTCPRequest::alert()
{
    // Like every other alert: none while the user looks at the program, when so set.
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (agent && agent->alertsOnlyWhenInactive() && agent->isActive())
        return std::nullopt;
    // A request without an argument leaves no blank at the end.
    return TQAlert{ZVStringTables::alerts(QStringLiteral("ALERT4")),
                   ZVStringTables::localizedFormat(QStringLiteral("Localizable"), QStringLiteral("CTCP_REQUEST"),
                                                   {getNick(), getDescription(), text(MsgUnused)})
                       .trimmed(),
                   channel()};
}

// The checks run from cheap to costly and their order matters. A type without a switch is turned
// away before allow() is called, because that call counts an answer. An empty result means nothing
// is sent.
QString TQIncomingCTCPRequest::command()
{
    // The user's switches: "ctcp" and the type's own.
    if (!ZVCTCPController::shared()->answersRequest(getDescription()))
        return QString();
    // A flood of requests costs one look at the limiter each: nothing of the
    // answer is made for those over the rate.
    if (TQCTCPReplies::switchForType(getDescription()).isEmpty() || !TQCTCPReplyLimiter::shared().allow(connection()))
        return QString();
    const QString reply = TQCTCPReplies::replyText(getDescription(), text(MsgUnused),
                                                   TQCTCPReplies::Environment::current());
    // Such a request, for example SOURCE without a site address, has already been counted by the
    // limiter.
    if (reply.isEmpty())
        return QString();
    // The answer goes to the sender even if the request was addressed to a channel.
    return TQCTCPReplies::replyLine(getNick(), reply);
}

// Each call that returns true uses up one place in the window, so ask once per request and keep
// the result.
bool TQIncomingCTCPRequest::mayNotify()
{
    return TQCTCPReplyLimiter::sharedForNotifications().allow(connection());
}

// ---- TQIncomingNotice --------------------------------------------------------------------------

QStringList TQIncomingNotice::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgExtra"),
            QStringLiteral("msgDescription")};
}

// A notice carries its target in MsgExtra, not in MsgChat, so the test of the message class cannot
// be used here.
bool TQIncomingNotice::isPrivate() const { return !IRCStringExtensions::isChannelName(text(MsgExtra)); }

bool TQIncomingNotice::isIgnored()
{
    ZVAbstractPerson *sender = person();
    ZVAbstractRuleController *controller = rules();
    if (!sender || !controller)
        return false;
    return isPrivate() ? controller->shouldIgnorePrivateMessagesFromPerson(sender)
                       : controller->shouldIgnorePublicMessagesFromPerson(sender);
}

void TQIncomingNotice::runTests()
{
    // The key exchange acts on the notice and must not run twice for the same line, although
    // several methods call this one.
    if (m_tested)
        return;
    m_tested = true;
    // A STATUS answer is settled here and is not offered to the key exchange.
    if (statusLineCounts(getNick(), getDescription(), connection())) {
        m_isNickServ = true;
        return;
    }
    // Keys are taken only from a person's notices addressed to our nickname.
    if (isPrivate() && !text(MsgNickname).isEmpty())
        m_isKeyX = ZVFishSeam::shared()->processKeyExchangeNotice(getDescription(), getNick(), text(MsgExtra),
                                                                  connection());
}

int TQIncomingNotice::destination()
{
    runTests();
    ZVCTCPController *settings = ZVCTCPController::shared();
    // Notices switched off, STATUS answers and key exchanges all give 0, before any channel or
    // query is looked for.
    if (!settings->showNotices() || m_isNickServ || m_isKeyX)
        return 0;
    ZVAbstractConnection *c = connection();
    const QString target = text(MsgExtra);
    // A channel notice goes to its channel if that channel is known; otherwise the checks below
    // decide.
    if (IRCStringExtensions::isChannelName(target) && c && c->channelWithName(target))
        return 8;
    if (c && c->queryWithName(getNick()))
        return 9;
    if (!text(MsgNickname).contains(QLatin1Char('!')))
        return 4; // a server: its console, never a query named after it
    // The setting's numbers are not the destination codes: 0 becomes 11, 2 becomes 1, and any
    // other value 4.
    switch (settings->noticesDestination()) {
    case 0: return 11;
    case 2: return 1;
    default: return 4;
    }
}

void TQIncomingNotice::updateModel()
{
    runTests();
    if (m_isNickServ) {
        // The answer changes the buddies and nothing else; the base update is left out.
        applyStatusAnswer(getDescription(), connection());
        return;
    }
    // Peers' FiSH notices read like their messages (a CTCP reply's text is its type).
    ZVAbstractChannel *chat = channel();
    ZVFishSeam *fish = ZVFishSeam::shared();
    // Left alone are key exchange notices, already handled by runTests, and CTCP replies, whose
    // description is a type name such as "PING" that was not encrypted.
    if (!m_isKeyX && !qobject_cast<TQIncomingCTCPReply *>(this) && chat && fish->shouldEncrypt(chat)
        && hasEntry(MsgDescription)) {
        const QString clear = fish->decrypt(chat, text(MsgDescription));
        if (!clear.isEmpty())
            setEntry(MsgDescription, clear);
        else
            setUnencrypted(true);
    }
    TQIncomingLine::updateModel();
}

bool TQIncomingNotice::isVisible()
{
    runTests();
    return !(m_isNickServ || m_isKeyX);
}

void TQIncomingNotice::fillDisplayValues(DisplayValues &values)
{
    TQIncomingLine::fillDisplayValues(values);
    ZVAbstractConnection *c = connection();
    const bool queryExists = c && c->queryWithName(getNick());
    // With an open query, or with the setting at 1, the values stay as the base class filled them.
    if (queryExists || ZVCTCPController::shared()->noticesDestination() == 1)
        return;
    const QString sender = text(MsgNickname);
    // A "!" in the sender marks a person, who is shown by nickname alone. Without it the sender is
    // a server, and the network's name is put in front of the text.
    if (sender.contains(QLatin1Char('!')))
        values[MsgNickname] = getNick();
    else
        // The shown description is the page's markup already; the network's
        // name joins it escaped like any other text.
        values[MsgDescription] = QStringLiteral("[%1] %2").arg(IRCStringExtensions::escapedString(networkName(c)),
                                                               values[MsgDescription].toString());
}

// "hello" from anna becomes "-anna- hello". Both values are filled in one pass, so percent signs
// in them do no harm.
QString TQIncomingNotice::plainDescriptionBody() { return QStringLiteral("-%1- %2").arg(getNick(), getDescription()); }

// ---- TQIncomingCTCPReply ------------------------------------------------------------------------

QStringList TQIncomingCTCPReply::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgExtra"),
            QStringLiteral("msgDescription"), QStringLiteral("msgUnused")};
}

// An empty function brings the system clock back.
void TQIncomingCTCPReply::setClock(std::function<double()> clock) { replyClock() = std::move(clock); }

void TQIncomingCTCPReply::updateModel()
{
    if (getDescription().compare(QLatin1String("PING"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        // The peer returns the time we sent, in seconds. Text that is not a number is left as it
        // came; this also protects a result such as "2.25s" if the update runs again.
        const double sent = text(MsgUnused).trimmed().toDouble(&ok);
        if (ok) {
            // Both times must come from the same kind of clock. Sent at 1000.5 and answered at
            // 1002.75 gives "2.25s"; the absolute value avoids a negative delay if the clock was
            // set back meanwhile.
            const double now = replyClock() ? replyClock()() : QDateTime::currentMSecsSinceEpoch() / 1000.0;
            setEntry(MsgUnused, QString::asprintf("%.2fs", std::fabs(now - sent)));
        }
    }
    // Runs after the delay is stored, so the rest of the update sees the delay and not the raw
    // time.
    TQIncomingNotice::updateModel();
}

QString TQIncomingCTCPReply::plainDescriptionBody()
{
    // The reply's text belongs in the log as much as its name ("VERSION ...").
    const QString unused = text(MsgUnused);
    const QString body = TQIncomingNotice::plainDescriptionBody();
    return unused.isEmpty() ? body : QStringLiteral("%1 %2").arg(body, unused);
}

void TQIncomingCTCPReply::fillDisplayValues(DisplayValues &values)
{
    // Runs first, because the reply's text is appended to the description it leaves, which may
    // already begin with the network's name.
    TQIncomingNotice::fillDisplayValues(values);
    const QString unused = text(MsgUnused);
    if (!unused.isEmpty())
        values[MsgDescription] = values[MsgDescription].toString() + displayedText(QLatin1Char(' ') + unused);
}

// ---- raw and services notices ------------------------------------------------------------------

QStringList TQIncomingRaw::getParameters() { return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")}; }

void TQIncomingNoticeAuth::fillDisplayValues(DisplayValues &values)
{
    // The base values must be filled first; the fixed name steps in when they hold no sender.
    TQIncomingRaw::fillDisplayValues(values);
    if (values[MsgNickname].toString().isEmpty())
        values[MsgNickname] = QStringLiteral("server");
}

QString TQIncomingNoticeAuth::command()
{
    // The phrase must occur exactly once, in capitals. "Type /QUOTE PASS abc to connect" splits in
    // two, and the second piece yields "PASS abc". Several occurrences give more pieces and no
    // command.
    const QStringList pieces = getDescription().split(QStringLiteral("QUOTE PASS"));
    if (pieces.size() != 2)
        return QString();
    // One token: the code, never the rest of the server's text.
    const QString code = pieces.at(1).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    // A phrase with nothing after it yields no command.
    return code.isEmpty() ? QString() : QStringLiteral("PASS %1").arg(code);
}
