/*
 * Carries out commands a user types: away and back, nickname, quit, server, time-out, kill, DCC,
 * FiSH keys, debugging, reloading, list and mute. registerOutgoingToolLineKinds() ties each line
 * class to a name. Most classes act in updateModel(), reading the typed text with getDescription()
 * or text(), while the kill lines build their result in command(). Work is passed on to the line's
 * connection or to agent(); either may be null and is checked before use. The agent's awayAll()
 * and nickAll() settings widen a command from the line's own connection to the whole list. The
 * base updateModel() runs first, last or not at all, depending on the class, so keep its place
 * when editing.
 */
#include "agent/engine/lines/TQOutgoingToolLines.h"

#include "agent/engine/fish/FiSHKeyExchanger.h"
#include "agent/engine/protocol/IRCObjectCore.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/fish/ZVFishSeam.h"
#include "agent/engine/people/ZVPerson.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/text/ZVMaskUtilities.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

using ZVCoreBridge::agent;

// Trimmed text is split at runs of white space, so "  a   b " gives "a" and "b". Blank text gives
// an empty list, which callers must rule out before they call first().
QStringList blankSeparatedWords(const QString &text)
{
    // Static, so the pattern is compiled once and not on each call.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().split(blanks, Qt::SkipEmptyParts);
}

// The connections a setting that applies "to all" names: every connection
// of the list when on, else the line's.
QList<ZVAbstractConnection *> connectionsFor(bool all, ZVAbstractConnection *own)
{
    // Null entries are dropped here, which is why the callers' loops use each connection without a
    // check. When all is set but there is no agent, the line's own connection is used; with
    // neither, the list is empty.
    QList<ZVAbstractConnection *> out;
    if (all && agent()) {
        for (ZVAbstractConnection *c : agent()->connections())
            if (c)
                out.append(c);
    } else if (own) {
        out.append(own);
    }
    return out;
}

// Without a chat the text is dropped silently, so callers can pass channel() unchecked.
void echoToolLineIn(ZVAbstractChannel *chat, const QString &text)
{
    if (chat)
        chat->echo(text);
}

} // namespace

// Takes the first 8 hex digits, that is 4 bytes, of the SHA-256 of the key's UTF-8 form; the key
// "abc" gives "ba7816bf". Equal keys give equal fingerprints, so two people can compare keys
// without the key itself being displayed.
QString TQOutgoingTools::keyFingerprint(const QString &key)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(8));
}

// Last resort when neither the user nor the agent supplies a message. It must not be empty,
// because in IRC an AWAY without text means being back.
QString TQOutgoingTools::fallbackAwayMessage()
{
    return QStringLiteral("Away");
}

// The registered names are the class names without their TQ prefix. Forms with and without an
// argument are separate kinds, so a command that has both needs two entries.
void registerOutgoingToolLineKinds()
{
    TQAgentLine::registerKind<TQOutgoingAwayReasonless>(QStringLiteral("OutgoingAwayReasonless"));
    TQAgentLine::registerKind<TQOutgoingAwayReason>(QStringLiteral("OutgoingAwayReason"));
    TQAgentLine::registerKind<TQOutgoingBack>(QStringLiteral("OutgoingBack"));
    TQAgentLine::registerKind<TQOutgoingNick>(QStringLiteral("OutgoingNick"));
    TQAgentLine::registerKind<TQOutgoingQuitReasonless>(QStringLiteral("OutgoingQuitReasonless"));
    TQAgentLine::registerKind<TQOutgoingQuitReason>(QStringLiteral("OutgoingQuitReason"));
    TQAgentLine::registerKind<TQOutgoingServerArgless>(QStringLiteral("OutgoingServerArgless"));
    TQAgentLine::registerKind<TQOutgoingServerArg>(QStringLiteral("OutgoingServerArg"));
    TQAgentLine::registerKind<TQOutgoingTimeoutArgless>(QStringLiteral("OutgoingTimeoutArgless"));
    TQAgentLine::registerKind<TQOutgoingTimeoutArg>(QStringLiteral("OutgoingTimeoutArg"));
    TQAgentLine::registerKind<TQOutgoingKillReasonless>(QStringLiteral("OutgoingKillReasonless"));
    TQAgentLine::registerKind<TQOutgoingKillReason>(QStringLiteral("OutgoingKillReason"));
    TQAgentLine::registerKind<TQOutgoingDCC>(QStringLiteral("OutgoingDCC"));
    TQAgentLine::registerKind<TQOutgoingBlowfishSet>(QStringLiteral("OutgoingBlowfishSet"));
    TQAgentLine::registerKind<TQOutgoingBlowfishGet>(QStringLiteral("OutgoingBlowfishGet"));
    TQAgentLine::registerKind<TQOutgoingBlowfishDel>(QStringLiteral("OutgoingBlowfishDel"));
    TQAgentLine::registerKind<TQOutgoingBlowfishExcArg>(QStringLiteral("OutgoingBlowfishExcArg"));
    TQAgentLine::registerKind<TQOutgoingBlowfishExcArgless>(QStringLiteral("OutgoingBlowfishExcArgless"));
    TQAgentLine::registerKind<TQOutgoingDebug>(QStringLiteral("OutgoingDebug"));
    TQAgentLine::registerKind<TQOutgoingReload>(QStringLiteral("OutgoingReload"));
    TQAgentLine::registerKind<TQOutgoingList>(QStringLiteral("OutgoingList"));
    TQAgentLine::registerKind<TQOutgoingMute>(QStringLiteral("OutgoingMute"));
    TQAgentLine::registerKind<TQOutgoingUnmute>(QStringLiteral("OutgoingUnmute"));
}

// ---- away and back ---------------------------------------------------------------

QList<ZVAbstractPerson *> TQOutgoingAwayLine::awayTargets() const
{
    // With awayAll() on, these are the user's own persons as the agent lists them; otherwise those
    // on this connection that bear its current nickname. Without a connection the list is empty.
    ZVAgentProtocol *a = agent();
    if (a && a->awayAll())
        return a->allMe();
    ZVAbstractConnection *conn = connection();
    return conn ? conn->personsWithName(conn->nickname()) : QList<ZVAbstractPerson *>();
}

// Persons that are null or have no identity are skipped. The message is stored only with the away
// status, so setting another status leaves the earlier away message on the identity.
void TQOutgoingAwayLine::setStatusOf(const QList<ZVAbstractPerson *> &targets, qint16 status, const QString &message)
{
    for (ZVAbstractPerson *person : targets) {
        ZVAbstractIdentity *identity = person ? person->identity() : nullptr;
        if (!identity)
            continue;
        identity->setStatus(status);
        if (status == ZVStatusAway)
            identity->setAwayMessage(message);
    }
}

// Reads the user's own identity on this line's connection, and gives 0 when there is no connection
// or no identity.
qint16 TQOutgoingAwayLine::identityStatus() const
{
    ZVAbstractConnection *conn = connection();
    ZVAbstractSelfIdentity *identity = conn ? conn->currentIdentity() : nullptr;
    return identity ? identity->status() : 0;
}

// Delivers the line in one of two ways. With awayAll() on it is written straight to each
// connection; otherwise it is kept in m_line for command() to return.
void TQOutgoingAwayLine::sendAwayLine(const QString &line)
{
    ZVAgentProtocol *a = agent();
    if (a && a->awayAll()) {
        // command() must return nothing in this mode, or the line's own connection could be given
        // the same AWAY twice.
        m_line.clear();
        for (ZVAbstractConnection *c : connectionsFor(true, connection()))
            c->writeString(line);
        return;
    }
    m_line = line;
}

// Depends on updateModel() having run, since m_line gets its text there through sendAwayLine().
QString TQOutgoingAwayLine::command()
{
    return m_line;
}

// Works as a toggle: an available user goes away, and one with any other status comes back.
void TQOutgoingAwayReasonless::updateModel()
{
    TQOutgoingLine::updateModel();
    const QList<ZVAbstractPerson *> targets = awayTargets();
    // The status on this line's connection decides for all targets. With awayAll() on, persons
    // whose status differs elsewhere therefore still end up in the same state.
    if (identityStatus() == ZVStatusAvailable) {
        QString message = agent() ? agent()->messageForAway() : QString();
        if (message.trimmed().isEmpty())
            message = TQOutgoingTools::fallbackAwayMessage();
        setStatusOf(targets, ZVStatusAway, message);
        sendAwayLine(QStringLiteral("AWAY :%1").arg(message));
    } else {
        setStatusOf(targets, ZVStatusAvailable, QString());
        // AWAY without a parameter is how IRC ends the away state.
        sendAwayLine(QStringLiteral("AWAY"));
    }
}

QStringList TQOutgoingAwayReason::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

// Sets away even when the user is away already, so it can also replace the message. The text is
// chosen in three steps: what was typed, then the agent's message, then the fallback. Only the
// test for blankness trims; a typed message that passes it is used as it stands.
void TQOutgoingAwayReason::updateModel()
{
    QString message = getDescription();
    if (message.trimmed().isEmpty())
        message = agent() ? agent()->messageForAway() : QString();
    if (message.trimmed().isEmpty())
        message = TQOutgoingTools::fallbackAwayMessage();
    setStatusOf(awayTargets(), ZVStatusAway, message);
    TQOutgoingLine::updateModel();
    sendAwayLine(QStringLiteral("AWAY :%1").arg(message));
}

void TQOutgoingBack::updateModel()
{
    TQOutgoingLine::updateModel();
    ZVAbstractConnection *conn = connection();
    if (!conn)
        return;
    ZVAgentProtocol *a = agent();
    // True only when a is not null, so a->allMe() below needs no check of its own.
    const bool all = a && a->awayAll();
    // The status on this line's connection picks the branch, also when awayAll() is on.
    ZVAbstractSelfIdentity *identity = conn->currentIdentity();
    // Stays empty when the identity is missing or not away, so the last loop then changes no
    // status.
    QList<ZVAbstractPerson *> targets;
    if (identity && identity->status() == ZVStatusAway) {
        for (ZVAbstractConnection *c : connectionsFor(all, conn))
            c->processOutgoingLine(QStringLiteral("RAW AWAY"));
        targets = all ? a->allMe() : conn->personsWithName(conn->nickname());
    } else {
        conn->processOutgoingLine(QStringLiteral("ALL back"));
    }
    for (ZVAbstractPerson *person : targets)
        if (ZVAbstractIdentity *id = person ? person->identity() : nullptr)
            id->setStatus(ZVStatusAvailable);
}

// ---- nickname and quit -----------------------------------------------------------------

QStringList TQOutgoingNick::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

// A blank nickname ends the command before anything is changed. Otherwise the change is made on
// each chosen connection separately, since each may have a different identity.
void TQOutgoingNick::updateModel()
{
    const QString nickname = getDescription().trimmed();
    if (nickname.isEmpty())
        return;
    ZVAgentProtocol *a = agent();
    for (ZVAbstractConnection *c : connectionsFor(a && a->nickAll(), connection())) {
        // The cast also gives null when the connection has no current identity. The nickname is
        // then changed through the static changeNick(), and no preference is noted.
        if (auto *identity = qobject_cast<ZVSelfIdentity *>(c->currentIdentity())) {
            identity->changeNickOnConnection(nickname, c);
            identity->noteUserLikesNick(nickname);
        } else {
            ZVSelfIdentity::changeNick(c, nickname);
        }
    }
}

// Only a registered TQConnection is told to quit. For any other connection, or none, just the base
// step runs.
void TQOutgoingQuitReasonless::updateModel()
{
    auto *conn = dynamic_cast<TQConnection *>(connection());
    if (conn && conn->isRegistered())
        conn->quitWithMessage(quitMessage());
    TQOutgoingLine::updateModel();
}

// Without an agent the message is empty.
QString TQOutgoingQuitReasonless::quitMessage() const
{
    return agent() ? agent()->messageForQuit() : QString();
}

QStringList TQOutgoingQuitReason::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

// ---- server and time-out ----------------------------------------------------------------

void TQOutgoingServerArgless::updateModel()
{
    if (ZVAgentProtocol *a = agent())
        a->editNewConnection();
    TQOutgoingLine::updateModel();
}

QStringList TQOutgoingServerArg::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

// Reads "host:port password", where a plus before the port asks for a secure connection:
// "host:+6697 secret" gives host "host", port 6697, secure on and password "secret". Words after
// the second are ignored. Only blank text gives nullopt; ":6667" gives an address with an empty
// host, which the caller has to check for.
std::optional<TQOutgoingServerArg::Address> TQOutgoingServerArg::parse(const QString &text)
{
    const QStringList parts = blankSeparatedWords(text);
    if (parts.isEmpty())
        return std::nullopt;
    Address address;
    QString first = parts.first();
    const qsizetype colon = first.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        QString port = first.mid(colon + 1);
        first.truncate(colon);
        const bool plus = port.startsWith(QLatin1Char('+'));
        if (plus)
            port.remove(0, 1);
        bool ok = false;
        const uint number = port.toUInt(&ok);
        // Both fields are set only for a number from 1 to 65535, the range of TCP ports. For
        // "host:+99999" the host is still cut at the colon, but port and secure keep their
        // defaults.
        if (ok && number > 0 && number <= 65535) {
            address.port = number;
            address.secure = plus;
        }
    }
    address.host = first;
    if (parts.size() > 1)
        address.password = parts.at(1);
    return address;
}

void TQOutgoingServerArg::updateModel()
{
    // Blank text makes this act like the form without an argument. That call already includes the
    // base step, hence the return right after it.
    const std::optional<Address> address = parse(getDescription());
    if (!address) {
        TQOutgoingServerArgless::updateModel();
        return;
    }
    // An address without a host makes no connection and goes straight to the base step.
    if (!address->host.isEmpty()) {
        ZVConnectionMaker::Result made = ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePortPassword(
            address->host, address->port, address->password);
        if (made) {
            if (ZVAbstractServer *server = made.connection->server()) {
                // Secure is only ever switched on here; without the plus the server keeps the
                // setting it has. This comes before connect(), so that the setting is in place
                // when the attempt starts.
                if (address->secure)
                    server->setSecure(true);
                // The server's description is the name under which the password is stored, so with
                // an empty description nothing is saved. The new connection was already given the
                // password above.
                if (!address->password.isEmpty() && !server->description().isEmpty())
                    RBCredentialStore::shared()->setSecret(server->description(), QStringLiteral("password"),
                                                           address->password);
            }
            made.connection->connect();
        } else {
            // The reason for the failure goes to the chat in which the command was typed.
            echoToolLineIn(channel(), made.error);
        }
    }
    TQOutgoingLine::updateModel();
}

void TQOutgoingTimeoutArgless::updateModel()
{
    if (auto *conn = dynamic_cast<TQConnection *>(connection()))
        echoToolLineIn(channel(), QStringLiteral("Timeout is set to %1 seconds for this connection.").arg(conn->timeout()));
    TQOutgoingLine::updateModel();
}

QStringList TQOutgoingTimeoutArg::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

void TQOutgoingTimeoutArg::updateModel()
{
    // Text that is not a whole number, zero, negative values and numbers too large for an int
    // leave the time-out as it is, with no message. Because seconds is above zero, the cast to
    // unsigned keeps its value.
    bool ok = false;
    const int seconds = getDescription().trimmed().toInt(&ok);
    auto *conn = dynamic_cast<TQConnection *>(connection());
    if (ok && seconds > 0 && conn) {
        conn->setTimeout(unsigned(seconds));
        echoToolLineIn(channel(), QStringLiteral("Timeout is now set to %1 seconds for this connection.").arg(seconds));
    }
    TQOutgoingLine::updateModel();
}

// ---- kill and DCC ------------------------------------------------------------------------

QStringList TQOutgoingKillReasonless::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname")};
}

// The typed target is first reduced to a nickname; if nothing remains, the command is empty. For
// the nickname "bob" and the reason "go away" the result is "KILL bob :go away", where the colon
// lets the reason contain blanks.
QString TQOutgoingKillReasonless::command()
{
    const QString named = IRCObjectCore::cutToken(ZVMaskUtilities::maskToNick(text(MsgNickname)));
    if (named.isEmpty())
        return QString();
    // middle() is also given a text that describes the call, for the case that the nickname cannot
    // be used as a parameter.
    const QString nickname =
        middle(named, QStringLiteral("[IRCObject kill: '%1' withComment: '%2'] Unusable person").arg(named, reason()));
    return QStringLiteral("KILL %1 :%2").arg(nickname, reason());
}

QStringList TQOutgoingKillReason::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgDescription")};
}

QStringList TQOutgoingDCC::getParameters()
{
    // The description holds the subcommand, SEND or CHAT; the extra part holds the nickname
    // followed by the argument.
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription"), QStringLiteral("msgExtra")};
}

// For the extra part "bob my file.txt" the nickname is "bob" and the argument "my file.txt". The
// subcommand is compared in upper case, so "send" works too. An unknown subcommand, a missing
// nickname or a missing connection leads to the base step alone.
void TQOutgoingDCC::updateModel()
{
    ZVAbstractConnection *conn = connection();
    QStringList rest = blankSeparatedWords(text(MsgExtra));
    if (rest.isEmpty() || !conn) {
        TQOutgoingLine::updateModel();
        return;
    }
    const QString nickname = rest.takeFirst();
    const QString argument = rest.join(QLatin1Char(' '));
    const QString sub = getDescription().trimmed().toUpper();
    ZVAgentProtocol *a = agent();
    if (sub == QLatin1String("SEND")) {
        if (argument.isEmpty())
            return; // nothing at all, not even the model step
        auto *peer = ZVAbstractPerson::personWithNicknameOnConnection<ZVPerson>(nickname, conn);
        setPerson(peer, true);
        if (a)
            a->sendFileToPerson(argument, peer);
    } else if (sub == QLatin1String("CHAT")) {
        // Asks for the query first, so that queryWithName() below can find it and the messages
        // appear there.
        conn->processOutgoingLine(QStringLiteral("QUERY %1").arg(nickname));
        ZVAbstractChannel *query = conn->queryWithName(nickname);
        // If there is still no query, the messages go to the selected channel, and the direct chat
        // is attempted all the same.
        ZVAbstractChannel *shownIn = query ? query : (a ? a->selectedChannel() : nullptr);
        if (query && query->isDirect()) {
            echoToolLineIn(shownIn, QStringLiteral("This connection is already direct."));
        } else {
            echoToolLineIn(shownIn, QStringLiteral("Attempting DCC connection with %1...").arg(nickname));
            auto *peer = ZVAbstractPerson::personWithNicknameOnConnection<ZVPerson>(nickname, conn);
            setPerson(peer, true);
            if (a)
                a->startDirectChat(peer, a->dccPassiveMode());
        }
    }
    TQOutgoingLine::updateModel();
}

// ---- FiSH keys ------------------------------------------------------------------------------

void TQOutgoingBlowfishLine::show(const QString &text) const
{
    echoToolLineIn(channel(), text);
}

QStringList TQOutgoingBlowfishSet::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

// An empty key is reported and changes nothing. Without a chat or its settings the command ends
// silently. On success the key is stored before encryption is switched on, and the reply shows
// only the fingerprint.
void TQOutgoingBlowfishSet::updateModel()
{
    ZVAbstractChannel *chat = channel();
    const QString key = getDescription().trimmed();
    if (key.isEmpty()) {
        show(QStringLiteral("No Blowfish key specified"));
        return;
    }
    ZVAbstractAdvancedSettings *settings = chat ? chat->advancedSettings() : nullptr;
    if (!settings)
        return;
    settings->setBlowfishKey(key);
    settings->setBlowfishEnabled(true);
    show(QStringLiteral("Blowfish key set to %1").arg(TQOutgoingTools::keyFingerprint(key)));
}

void TQOutgoingBlowfishGet::updateModel()
{
    ZVAbstractChannel *chat = channel();
    // The chat and its settings are tested before they are used further along the condition. A
    // chat that should encrypt but has an empty key is reported as having none.
    if (chat && chat->advancedSettings() && ZVFishSeam::shared()->shouldEncrypt(chat)
        && !chat->advancedSettings()->blowfishKey().isEmpty())
        show(QStringLiteral("Blowfish key for %1: %2")
                 .arg(chat->name(), TQOutgoingTools::keyFingerprint(chat->advancedSettings()->blowfishKey())));
    else
        show(QStringLiteral("No Blowfish key found"));
}

// Undoes both steps of setting a key: the key is emptied and encryption is switched off. It
// applies only while the seam says the chat should encrypt; otherwise the settings stay untouched.
void TQOutgoingBlowfishDel::updateModel()
{
    ZVAbstractChannel *chat = channel();
    if (chat && chat->advancedSettings() && ZVFishSeam::shared()->shouldEncrypt(chat)) {
        chat->advancedSettings()->setBlowfishKey(QStringLiteral(""));
        chat->advancedSettings()->setBlowfishEnabled(false);
        show(QStringLiteral("Blowfish key deleted"));
    } else {
        show(QStringLiteral("No Blowfish key found"));
    }
}

QStringList TQOutgoingBlowfishExcArg::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

void TQOutgoingBlowfishExcArg::updateModel()
{
    // Only the first word counts, as the nickname to exchange keys with. Without it or without a
    // connection nothing is requested.
    const QStringList parts = blankSeparatedWords(getDescription());
    if (!parts.isEmpty() && connection())
        FiSHKeyExchanger::sharedInstance()->requestTemporarySecretFor(
            middle(parts.first(),
                   QStringLiteral("[IRCObject sendNotice: 'DH1080_INIT' to: '%1'] Unusable receiver").arg(parts.first())),
            connection());
}

void TQOutgoingBlowfishExcArgless::updateModel()
{
    ZVAbstractChannel *chat = channel();
    // The name of a query is the other person's nickname, so it can serve as the receiver. In a
    // channel there is no single partner, and nothing happens.
    if (chat && chat->isQuery() && connection())
        FiSHKeyExchanger::sharedInstance()->requestTemporarySecretFor(chat->name(), connection());
}

// ---- the agent itself --------------------------------------------------------------------------

const QStringList &TQOutgoingDebug::debugCommands()
{
    // The order matters: updateModel() switches on the position in this list. RAW is 0, ECHO 1 and
    // STRESS 2, while HTML to JAVASCRIPT, 3 to 6, go to the agent by number. Inserting or moving
    // an entry shifts these numbers and would run the wrong command.
    static const QStringList commands = {QStringLiteral("RAW"),    QStringLiteral("ECHO"),  QStringLiteral("STRESS"),
                                         QStringLiteral("HTML"),   QStringLiteral("BUFFER"), QStringLiteral("LINES"),
                                         QStringLiteral("JAVASCRIPT")};
    return commands;
}

QStringList TQOutgoingDebug::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

void TQOutgoingDebug::updateModel()
{
    TQOutgoingLine::updateModel();
    ZVAbstractChannel *chat = channel();
    const QString trimmed = getDescription().trimmed();
    const QStringList parts = blankSeparatedWords(trimmed);
    if (parts.isEmpty()) {
        echoToolLineIn(chat, QStringLiteral("Usage: /debug cmd"));
        echoToolLineIn(chat, QStringLiteral("Available debug commands: %1").arg(debugCommands().join(QStringLiteral(", "))));
        return;
    }
    // Upper-casing makes "raw" and "RAW" the same command. An unknown word gives -1, which the
    // switch handles as its own case.
    const int number = int(debugCommands().indexOf(parts.first().toUpper()));
    ZVAgentProtocol *a = agent();
    switch (number) {
    case -1:
        echoToolLineIn(chat, QStringLiteral("No such debug command (%1)").arg(trimmed));
        break;
    case 0: {
        auto *core = dynamic_cast<IRCObjectCore *>(connection());
        if (!core)
            break;
        // The old state is read before it is flipped, since it decides both the new state and
        // which message is shown.
        const bool wasOn = core->debug();
        core->setDebug(!wasOn);
        echoToolLineIn(chat, wasOn ? QStringLiteral("Raw mode disabled")
                           : QStringLiteral("Raw mode enabled. All input/output will be logged to this connection's "
                                            "console until Zerovan Agent quits or '/debug raw' is called again on "
                                            "this connection"));
        break;
    }
    case 1:
        // The command word itself is left out: "echo hi there" prints "hi there". With no text
        // after it nothing is printed.
        if (parts.size() >= 2)
            echoToolLineIn(chat, parts.mid(1).join(QLatin1Char(' ')));
        break;
    case 2:
        if (a)
            a->toggleStressTester(chat);
        break;
    // Reached with 3 to 6. The agent gets the number together with all the words, the command word
    // still first.
    default:
        if (a)
            a->performUIDebugCommand(number, parts);
        break;
    }
}

QStringList TQOutgoingReload::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")};
}

void TQOutgoingReload::updateModel()
{
    // The text is a comma-separated list compared in lower case, so "Scripts,plugins" reloads
    // both. Scripts come before plug-ins whichever order was typed, and other names are ignored.
    const QStringList pieces = getDescription().toLower().split(QLatin1Char(','));
    ZVAbstractChannel *chat = channel();
    ZVAgentProtocol *a = agent();
    if (pieces.contains(QLatin1String("scripts"))) {
        echoToolLineIn(chat, QStringLiteral("Reloading scripts..."));
        if (a)
            a->compileScripts();
        echoToolLineIn(chat, QStringLiteral("Scripts reloaded"));
    }
    if (pieces.contains(QLatin1String("plugins"))) {
        echoToolLineIn(chat, QStringLiteral("Reloading plug-ins..."));
        if (a)
            a->loadPlugins();
        echoToolLineIn(chat, QStringLiteral("Plug-ins reloaded"));
    }
}

// The connection does the fetching; without one the command does nothing.
void TQOutgoingList::updateModel()
{
    if (ZVAbstractConnection *conn = connection())
        conn->fetchConnectionList();
}

// The base step comes before the mute, and runs even when there is no agent to mute.
void TQOutgoingMute::updateModel()
{
    TQOutgoingLine::updateModel();
    if (ZVAgentProtocol *a = agent())
        a->tmpMute();
}

void TQOutgoingUnmute::updateModel()
{
    TQOutgoingLine::updateModel();
    if (ZVAgentProtocol *a = agent())
        a->tmpUnmute();
}
