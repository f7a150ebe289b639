// Numeric server replies of the agent's connection. One switch on the code
// decides; after every case but the two early exits (401 for NickServ, a
// 301 the selected query was already told of) the base handler runs.
//
// Where things go:
// - "sel" is the chat the agent shows as selected, read once per reply; it
//   may belong to another connection, and may be none (then echoes to it do
//   nothing).
// - A chat named by the reply is looked up on this connection ignoring case;
//   when there is none the reply changes nothing for it and its alert goes
//   out without a chat.
// - A NAMES or WHO the user typed (the command controller holds its channel)
//   shows its replies in sel; the client's own requests stay quiet.
//
// Texts reach chats as lines (whose display escapes them); nothing here
// builds markup.

#include "agent/engine/connection/TQConnection.h"

#include "agent/engine/protocol/IRCParser.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/ZVCommandController.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "core/utilities/text/ZVStringTables.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/RBExtensions.h"
#include "core/utilities/text/ZVColorUtilities.h"

#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>

#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcNumerics, "zerovan.engine.numerics")

namespace {

// A WHOIS field nothing has said yet.
const QString kWhoisUnknown = QStringLiteral("-");

using ZVCoreBridge::agent;

// The list batching's clock (process-wide; tests replace it).
std::mutex &listClockLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ZVEngineClock> &listClockSlot()
{
    static std::shared_ptr<ZVEngineClock> clock;
    return clock;
}

double listNow()
{
    std::shared_ptr<ZVEngineClock> clock;
    {
        std::lock_guard<std::mutex> locker(listClockLock());
        clock = listClockSlot();
    }
    if (!clock)
        clock = ZVEngineClock::system();
    return clock->now();
}

// The line model's fixed date form (seconds since 1970, local time), as the
// topic-details and channel-information lines show their dates.
QString fixedDate(qint64 secondsSince1970)
{
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::LocalTime),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A parameter list printed for the unknown-code echo: "(a, b, c)".
QString printedList(const QStringList &params)
{
    return QLatin1Char('(') + params.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void echoIn(ZVAbstractChannel *chat, const QString &text)
{
    if (chat)
        chat->echo(text);
}

void alert(QObject *target, const QString &title, const QString &description)
{
    if (ZVAgentProtocol *a = agent())
        a->notifyWithTitle(title, description, target);
}

QString alertTitle(const char *key)
{
    return ZVStringTables::alerts(QString::fromLatin1(key));
}

QString component(const char *key, const QStringList &arguments = {})
{
    return ZVStringTables::localizedFormat(QStringLiteral("Components"), QString::fromLatin1(key), arguments);
}

void reportLine(const QString &kind, const QVariantList &data, ZVAbstractConnection *connection)
{
    if (ZVAgentProtocol *a = agent())
        a->processLineOfKind(kind, data, connection);
}

QVariantList variants(const QStringList &list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QString &value : list)
        out.append(value);
    return out;
}

} // namespace

void TQConnection::setListClock(std::shared_ptr<ZVEngineClock> clock)
{
    std::lock_guard<std::mutex> locker(listClockLock());
    listClockSlot() = std::move(clock);
}

void TQConnection::numericCommandReceived(const QString &command, const QStringList &params, const IRCPrefix &from)
{
    const QString p0 = params.value(0);
    const QString p1 = params.value(1);
    const QString p2 = params.value(2);
    const QString last = params.isEmpty() ? QString() : params.last();
    const qsizetype count = params.size();
    const QString prefix = from.value_or(QString());
    const QString joined = params.join(QLatin1Char(' '));
    ZVAgentProtocol *a = agent();
    ZVAbstractChannel *sel = a ? a->selectedChannel() : nullptr;
    ZVCommandController *requests = ZVCommandController::shared();

    // The channel of this connection with that name (queries and the console
    // are no channels).
    auto channelNamed = [this](const QString &name) -> TQChannel * {
        auto *chat = qobject_cast<TQChannel *>(channelWithName(name));
        return chat && chat->isChannel() ? chat : nullptr;
    };
    // Everyone of that nickname here, buddies' online persons included.
    auto personsNamed = [this](const QString &nickname) {
        QList<ZVAbstractPerson *> out = personsWithName(nickname);
        for (QObject *entry : personsWithNameIncludeBuddies(nickname, true)) {
            ZVAbstractPerson *person = qobject_cast<ZVAbstractPerson *>(entry);
            if (!person) {
                if (auto *buddy = qobject_cast<ZVAbstractPseudoPerson *>(entry))
                    person = buddy->realPerson();
            }
            if (person && !out.contains(person))
                out.append(person);
        }
        return out;
    };
    auto setOnPersons = [&](const QString &nickname, const char *key, const QVariant &value) {
        for (ZVAbstractPerson *person : personsNamed(nickname))
            person->setProperty(key, value);
    };
    auto alertChannelRefusal = [&](const char *title, const char *description) {
        TQChannel *chat = channelNamed(p0);
        alert(chat, alertTitle(title), component(description, {p0}));
        if (chat)
            chat->joinRefused(); // ends a kick's rejoin loop
    };

    bool ok = false;
    const int code = command.toInt(&ok);
    switch (ok ? code : -1) {
    case 353: { // RPL_NAMREPLY: "=", channel, names
        TQChannel *chat = channelNamed(p1);
        if (!requests->shouldProcessNamesReply(p1, this))
            echoIn(sel, joined);
        else if (!chat)
            echoIn(console(), joined); // a channel we are not in gets no chat
        if (chat)
            chat->handleNamesReply(p2);
        break;
    }
    case 366: { // RPL_ENDOFNAMES
        TQChannel *chat = channelNamed(p0);
        if (requests->shouldProcessNamesReply(p0, this)) {
            if (chat)
                chat->validateNames();
        } else {
            // Typed while joining: the names still make the member list.
            if (chat && !chat->didValidateNames() && !chat->tempUsers().isEmpty())
                chat->validateNames();
            requests->removeNamesRequest(p0, this);
        }
        break;
    }
    case 465: // ERR_YOUREBANNEDCREEP
        alert(this, alertTitle("ALERT6"), component("NOT_WELCOME", {prefix}));
        break;
    case 433: // ERR_NICKNAMEINUSE
    case 436: // ERR_NICKCOLLISION
    case 432: // ERR_ERRONEUSNICKNAME
    case 498: // ERR_NICKRESERVED (the parser asks for the next nickname while registering)
        alert(this, alertTitle("ALERT10"), component("MSG_NICKNAME_IN_USE", {p0, prefix}));
        break;
    case 421: // ERR_UNKNOWNCOMMAND
        // The presence poll's own ISON refused: the poll goes on without it.
        if (p0.compare(QLatin1String("ISON"), Qt::CaseInsensitive) == 0 && a && a->presenceQueryRefused(this))
            break;
        alert(this, alertTitle("ALERT11"), component("COMMAND_ERROR", {serverAddress(), p0}));
        break;
    case 464: // ERR_PASSWDMISMATCH
        alert(this, alertTitle("ALERT19"), component("BAD_PASSWORD_MSG", {serverAddress()}));
        break;
    case 481: // ERR_NOPRIVILEGES
        alert(this, alertTitle("ALERT12"), p0);
        break;
    case 491: // ERR_NOOPERHOST
        alert(this, alertTitle("ALERT21"), p0);
        break;
    case 324: { // RPL_CHANNELMODEIS: channel, modes, mode arguments
        QStringList reply = params;
        if (count >= 3)
            reply = {p0, params.mid(1).join(QLatin1Char(' '))};
        if (reply.size() == 2)
            reportLine(QStringLiteral("IncomingModeReply"), variants(reply), this);
        break;
    }
    case 352: { // RPL_WHOREPLY
        TQChannel *chat = channelNamed(p0);
        if (!requests->shouldProcessWhoReply(p0, this))
            echoIn(sel, joined);
        if (chat)
            chat->addTempWho(params);
        break;
    }
    case 329: // RPL_CREATIONDATE: channel, seconds
        if (count == 2)
            reportLine(QStringLiteral("IncomingChanInfo"), variants(params), this);
        break;
    case 467: // ERR_KEYSET
        alert(channelNamed(p0), component("KEY_SET"), component("KEY_SET_MSG", {p0}));
        break;
    case 471: // ERR_CHANNELISFULL
        alertChannelRefusal("ALERT14", "CHAN_FULL_MSG");
        break;
    case 473: // ERR_INVITEONLYCHAN
        alertChannelRefusal("ALERT15", "INVITE_ONLY_MSG");
        break;
    case 474: // ERR_BANNEDFROMCHAN
        alertChannelRefusal("ALERT16", "NOT_WELCOME");
        break;
    case 475: // ERR_BADCHANNELKEY
        alertChannelRefusal("ALERT17", "CHAN_KEY_MSG");
        break;
    case 482: { // ERR_CHANOPRIVSNEEDED
        TQChannel *chat = channelNamed(p0);
        alert(chat, alertTitle("ALERT12"), component("OP_NEEDED", {p0}));
        if (chat) {
            // Same value: no change crosses, but the chat's observers look again.
            chat->setAttributes(chat->attributes());
            Q_EMIT chat->attributesChanged();
        }
        break;
    }
    case 461: // ERR_NEEDMOREPARAMS
        if (p0.compare(QLatin1String("ISON"), Qt::CaseInsensitive) == 0 && a && a->presenceQueryRefused(this))
            break;
        alert(this, alertTitle("ALERT13"), component("BAD_COMMAND", {p0}));
        break;
    case 381: // RPL_YOUREOPER
        alert(this, alertTitle("ALERT20"), component("NOW_IRCOP", {serverAddress()}));
        break;
    case 405: // ERR_TOOMANYCHANNELS
        echoIn(channelNamed(p0), last);
        break;
    case 401: // ERR_NOSUCHNICK
        if (p0 == QLatin1StringView("NickServ")) {
            qCInfo(lcNumerics) << "Got NickServ not available";
            return;
        }
        if (auto *query = qobject_cast<TQQuery *>(queryWithName(p0)))
            query->setIsOff();
        alert(this, alertTitle("ALERT22"), component("NO_MSG_NICKNAME", {p0}));
        break;
    case 403: // ERR_NOSUCHCHANNEL
        alert(this, alertTitle("ALERT22"), component("NO_CHAN", {p0}));
        break;
    case 402: // ERR_NOSUCHSERVER
        alert(this, alertTitle("ALERT22"), component("NO_SERVER", {p0}));
        break;
    case 408: // ERR_NOSUCHSERVICE
        alert(this, alertTitle("ALERT22"), component("NO_SERVICE", {p0}));
        break;
    case 472: // ERR_UNKNOWNMODE
        alert(this, alertTitle("ALERT22"), p0);
        break;
    case 404: // ERR_CANNOTSENDTOCHAN
        alert(channelNamed(p0), alertTitle("ALERT26"), component("CANNOT_SEND_MSG"));
        break;
    case 382: // RPL_REHASHING
        alert(this, component("REHASH"), component("REHASH_MSG", {prefix, p0}));
        break;
    case 375: // RPL_MOTDSTART
    case 422: // ERR_NOMOTD
    case 372: // RPL_MOTD
    case 376: // RPL_ENDOFMOTD
        if (a && a->showMOTD())
            echoIn(console(), joined);
        break;
    case 328: // channel URL
        if (count == 2)
            echoIn(console(), QStringLiteral("%1 has registered URL %2").arg(p0, p1));
        break;
    case 1:   // RPL_WELCOME
    case 8:   // snomask
    case 10:  // redirect
    case 440: // services down
    case 523:
    case 484: // ERR_RESTRICTED
    case 2:   // RPL_YOURHOST
    case 506: // ERR_KEYEXPIRED
    case 3:   // RPL_CREATED
    case 252: // RPL_LUSEROP
    case 253: // RPL_LUSERUNKNOWN
    case 254: // RPL_LUSERCHANNELS
    case 255: // RPL_LUSERME
    case 15:  // RPL_MAPNODE
    case 371: // RPL_INFO
    case 374: // RPL_ENDOFINFO
    case 20:  // RPL_PLEASEWAIT
    case 256: // RPL_ADMINME
    case 258: // RPL_ADMINLOC2
    case 257: // RPL_ADMINLOC1
    case 259: // RPL_ADMINEMAIL
    case 234: // RPL_SERVLIST
    case 235: // RPL_SERVLISTEND
    case 236: // RPL_VERBOSESERVLIST
    case 911:
    case 429:
    case 439:
    case 251: // RPL_LUSERCLIENT
        echoIn(console(), joined);
        break;
    case 265: // RPL_LOCALUSERS: [current, maximum,] text that says both
    case 266: // RPL_GLOBALUSERS
        echoIn(console(), count >= 2 ? last : joined);
        break;
    case 412: // ERR_NOTEXTTOSEND
    case 505: // RPL_NEEDREGISTER
    case 517: // RPL_DISABLED
    case 263: // RPL_TRYAGAIN
    case 406:
    case 314:
    case 369:
    case 416:
    case 705:
    case 396:
    case 213: // RPL_STATSCLINE
    case 214: // RPL_STATSNLINE
    case 215: // RPL_STATSILINE
    case 216: // RPL_STATSKLINE
    case 217: // RPL_STATSQLINE
    case 218: // RPL_STATSYLINE
    case 243: // RPL_STATSOLINE
    case 240: // RPL_STATSVLINE
    case 241: // RPL_STATSLLINE
    case 244: // RPL_STATSHLINE
    case 245: // RPL_STATSSLINE
    case 335:
    case 351:
    case 292:
    case 378:
    case 334:
    case 6:
    case 7:
    case 446:
    case 310:
    case 379:
    case 250: // RPL_STATSDLINE
    case 242: // RPL_STATSUPTIME
    case 246: // RPL_STATSPING
    case 431: // ERR_NONICKNAMEGIVEN
    case 364: // RPL_LINKS
    case 501: // ERR_UMODEUNKNOWNFLAG
    case 247: // RPL_STATSBLINE
        echoIn(sel && sel->connection() == this ? sel : console(), joined);
        break;
    case 221: // RPL_UMODEIS
        echoIn(console(), QStringLiteral("Your user mode is %1").arg(p0));
        break;
    case 42: // RPL_UNIQIDIS
        echoIn(console(), QStringLiteral("Your unique ID is %1").arg(p0));
        break;
    case 341: // RPL_INVITING: nickname, channel
        echoIn(channelNamed(last), QStringLiteral("Inviting %1 to join...").arg(p0));
        break;
    case 332: // RPL_TOPIC
        reportLine(QStringLiteral("IncomingTopicReply"), {QStringLiteral("Topic reply"), p0, p1}, this);
        break;
    case 333: // RPL_TOPICDETAILS: channel, setter, seconds (the line writes the date)
        reportLine(QStringLiteral("IncomingTopicDetailsReply"), {QStringLiteral("Topic details"), p0, p1, p2}, this);
        break;
    case 477: // ERR_NOCHANMODES
        if (count >= 2) {
            TQChannel *chat = channelNamed(p0);
            alert(chat, alertTitle("ALERT9"), p1);
            if (chat && chat->status() == ZVStatusJoining)
                chat->setStatus(ZVStatusParted);
        }
        break;
    case 315: { // RPL_ENDOFWHO
        TQChannel *chat = channelNamed(p0);
        if (!requests->shouldProcessWhoReply(p0, this)) {
            if (chat && !chat->didValidateNames() && !chat->tempUsers().isEmpty())
                chat->validateNames();
            requests->removeWhoRequest(p0, this);
        }
        if (chat)
            chat->endOfWho();
        break;
    }
    case 303: // RPL_ISON
        if (a)
            a->parseReply(last.split(QLatin1Char(' ')), this);
        break;
    case 321: // RPL_LISTSTART
        m_lastEntry = listNow();
        purgeTempList();
        // A new listing replaces the last one: kept, each /list of a big
        // network would add all of its channels again.
        setChannelList(QVariantList());
        setListing(true);
        break;
    case 323: // RPL_LISTEND
        purgeTempList();
        setListing(false);
        break;
    case 322: // RPL_LIST
        addListEntry(params);
        break;
    case 17:  // RPL_ENDMAP
    case 219: // RPL_ENDOFSTATS
    case 470: // RPL_FORWARDED
    case 365: // RPL_ENDOFLINKS
    case 704:
    case 706:
    case 451: // ERR_NOTREGISTERED
        break;
    case 311: // RPL_WHOISUSER: nickname, user, host, "*", real name
        // A reply starts afresh: channels and operator status come again.
        for (ZVAbstractPerson *person : personsNamed(p0)) {
            if (ZVAbstractIdentity *identity = person->identity()) {
                identity->setUsername(p1);
                identity->setHostname(p2);
                if (count >= 5)
                    identity->setRealname(last);
            }
            person->setProperty("channelNames", kWhoisUnknown);
            person->setProperty("ircopString", kWhoisUnknown);
            person->setIrcopStatus(false);
        }
        echoIn(sel, QStringLiteral("%1 has userhost %2@%3 and realname %4").arg(p0, p1, p2, last));
        break;
    case 318: // RPL_ENDOFWHOIS: what no reply said is not so
        for (ZVAbstractPerson *person : personsNamed(p0)) {
            const QString ircop = person->property("ircopString").toString();
            if (!person->ircopStatus() && (ircop.isEmpty() || ircop == kWhoisUnknown))
                person->setProperty("ircopString", QStringLiteral("No"));
        }
        break;
    case 671: // RPL_WHOISSECURE
        setOnPersons(p0, "secure", true);
        echoIn(sel, QStringLiteral("%1 is using a secure connection (SSL)").arg(p0));
        break;
    case 307: // RPL_WHOISAUTHENTICATED
        setOnPersons(p0, "authenticated", true);
        echoIn(sel, joined);
        break;
    case 313: { // RPL_WHOISOPERATOR
        QString text = last;
        text.replace(QStringLiteral("is a "), QString());
        text.replace(QStringLiteral("is an "), QString());
        text.replace(QStringLiteral("is "), QString());
        for (ZVAbstractPerson *person : personsNamed(p0)) {
            person->setIrcopStatus(true);
            person->setProperty("ircopString", text);
        }
        echoIn(sel, joined);
        break;
    }
    case 312: { // RPL_WHOISSERVER: nickname, server, server information
        const QString server = QStringLiteral("%1 (%2)").arg(p1, p2);
        setOnPersons(p0, "serverName", server);
        echoIn(sel, QStringLiteral("%1 is connected on %2").arg(p0, server));
        break;
    }
    case 317: { // RPL_WHOISIDLE: nickname, idle seconds, sign-on seconds
        const QString signon = fixedDate(p2.toLongLong());
        const QString idle = RBExtensions::secondsToTime(p1);
        for (ZVAbstractPerson *person : personsNamed(p0)) {
            person->setProperty("signonDate", signon);
            person->setProperty("idleTime", idle);
        }
        echoIn(sel, QStringLiteral("%1 signed on at %2 and has been idle for %3").arg(p0, signon, idle));
        break;
    }
    case 319: { // RPL_WHOISCHANNELS
        // The names keep the marks the server sent ("@#ops"): they tell
        // the user's standing there. A long list comes in several replies.
        const QString list = RBExtensions::trimmedString(p1).split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QStringLiteral(", "));
        for (ZVAbstractPerson *person : personsNamed(p0)) {
            const QString before = person->property("channelNames").toString();
            const bool first = before.isEmpty() || before == kWhoisUnknown;
            person->setProperty("channelNames", first ? list : before + QStringLiteral(", ") + list);
        }
        echoIn(sel, QStringLiteral("%1 is on %2").arg(p0, list));
        break;
    }
    case 330: // RPL_WHOISLOGGED: nickname, account, text
        echoIn(sel, QStringLiteral("%1 %2 %3").arg(p0, p2, p1));
        break;
    case 320: // RPL_ISIDENTIFIED
        echoIn(sel, joined);
        break;
    case 301: { // RPL_AWAY: nickname, message
        if (count != 2)
            break;
        for (ZVAbstractPerson *person : personsNamed(p0)) {
            if (ZVAbstractIdentity *identity = person->identity())
                identity->setAwayMessage(p1);
        }
        if (auto *query = qobject_cast<TQChannel *>(sel); query && query->isQuery() && query->name() == p0) {
            if (query->wasNotifiedAway())
                return; // told once is enough
            query->notifyAway();
        }
        alert(this, alertTitle("ALERT23"), component("IS_AWAY", {p0, p1}));
        break;
    }
    case 306: // RPL_NOWAWAY
    case 305: { // RPL_UNAWAY
        const bool away = code == 306;
        const qint16 status = away ? ZVAbstractIdentity::StatusAway : ZVAbstractIdentity::StatusAvailable;
        if (ZVAbstractSelfIdentity *identity = currentIdentity())
            identity->setStatus(status);
        QString message;
        for (ZVAbstractPerson *person : me()) {
            if (ZVAbstractIdentity *identity = person->identity()) {
                identity->setStatus(status);
                message = identity->awayMessage();
            }
        }
        const QString description = away && !message.isEmpty()
                                        ? QStringLiteral("%1 %2").arg(p0, RBExtensions::inParenthesis(message))
                                        : p0;
        alert(this, alertTitle("ALERT25"), description);
        break;
    }
    case 438: // ERR_CHANGETOOFAST (ERR_NICKTOOFAST)
        alert(this, QStringLiteral("Nick Error"), p1);
        break;
    case 443: // ERR_USERONCHANNEL
        alert(this, alertTitle("ALERT27"), QStringLiteral("User is already in the channel"));
        break;
    case 441: // ERR_USERNOTINCHANNEL
        alert(this, alertTitle("ALERT27"), QStringLiteral("User is not in the channel"));
        break;
    case 367: { // RPL_BANLIST: channel, mask, [banner, [seconds]]
        TQChannel *chat = channelNamed(p0);
        if (chat && !chat->banWithMask(p1)) {
            const QString banner = count >= 3 ? p2 : QStringLiteral("*");
            const double seconds = count >= 4 ? params.at(3).toDouble() : 0.0;
            chat->addBan(ZVAbstractBan::banWithMask(p1, banner, seconds));
        }
        break;
    }
    case 368: // RPL_ENDOFBANLIST
        if (TQChannel *chat = channelNamed(p0))
            chat->endOfBans();
        break;
    case 4:   // RPL_MYINFO
    case 331: // RPL_NOTOPIC
    case 5:   // RPL_ISUPPORT (TOPICLEN read by the parser)
        break;
    default:
        echoIn(console(), QStringLiteral("[%1] %2 %3").arg(command, prefix, printedList(params)));
        break;
    }
    IRCObject::numericCommandReceived(command, params, from);
}

// ---- channel list ------------------------------------------------------------------------------

void TQConnection::addListEntry(const QStringList &params)
{
    if (params.size() < 3 || params.at(0) == QLatin1StringView("*"))
        return; // short, or a hidden channel
    const QString topic = RBExtensions::trimmedString(
        ZVColorUtilities::strippedString(RBExtensions::trimmedString(params.at(2))));
    QVariantMap entry;
    entry.insert(QStringLiteral("name"), params.at(0));
    entry.insert(QStringLiteral("users"), IRCParser::intValue(params.at(1)));
    entry.insert(QStringLiteral("topic"), topic);
    entry.insert(QStringLiteral("hasTopic"), !topic.isEmpty());
    m_tmpList.append(entry);

    const double now = listNow();
    if (now - m_lastEntry > kListBatchInterval) {
        m_lastEntry = now;
        purgeTempList();
    }
}

void TQConnection::purgeTempList()
{
    QVariantList batch = std::exchange(m_tmpList, QVariantList());
    if (batch.isEmpty())
        return; // nothing to hand on
    setChannelList(channelList() + batch);
    didUpdateList(batch);
}

void TQConnection::didUpdateList(const QVariantList &entries)
{
    qCDebug(lcNumerics).noquote() << QStringLiteral("%1 more channels found").arg(entries.size());
    if (ZVAgentProtocol *a = agent())
        a->callCounterpart(this, QByteArrayLiteral("didUpdateList:"), QVariantList{QVariant(entries)});
}

void TQConnection::fetchConnectionList()
{
    qCDebug(lcNumerics) << "fetchConnectionList";
    if (ZVAgentProtocol *a = agent())
        a->callCounterpart(this, QByteArrayLiteral("fetchConnectionList"), QVariantList());
}

void TQConnection::resetList()
{
    m_tmpList.clear();
    setChannelList(QVariantList());
}
