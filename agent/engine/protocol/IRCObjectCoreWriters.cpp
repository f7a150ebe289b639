// The command writers of the IRC protocol object: each checks its arguments,
// builds one line and hands it to writeString().
#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/protocol/IRCObjectCore.h"

namespace {

// Throws IRCException with the given reason and never returns, so a caller needs no return or else
// after it. The writers call it before writeString(), which means a refused argument sends nothing
// at all.
[[noreturn]] void unusable(const QString &reason)
{
    throw IRCException(reason);
}

// Renders the parameters for a reason text: "a" and "b" give "(a, b)", and an empty list gives
// "()".
QString describeParameterList(const QStringList &list)
{
    return QLatin1Char('(') + list.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Placeholder of a password in a reason text: it stays empty.
const QString kHidden;

// A middle parameter (a cut token) must not be empty nor begin with ":",
// which would make it and all after it the line's last parameter.
bool usable(const QString &token)
{
    return !token.isEmpty() && !token.startsWith(QLatin1Char(':'));
}

// A mode parameter is taken as given, so it must not hold a blank either.
bool usableParameter(const QString &param)
{
    // cutToken() returns a prefix of its input, so equal sizes mean that nothing was cut. "a b" is
    // cut to "a", and 1 against 3 refuses it, where the writers' other cut arguments would
    // silently go out as "a".
    return usable(param) && IRCObjectCore::cutToken(param).size() == param.size();
}

} // namespace

// Makes the file-local rule of usable() available through the class. It does not cut: "a b" passes
// here, so a caller has to run cutToken() first if blanks may occur.
bool IRCObjectCore::isUsableMiddle(const QString &token)
{
    return usable(token);
}

// Returns the part before the first space, CR, LF or NUL, the characters that would end a
// parameter or the line itself. "#a b" gives "#a", and " #a" gives an empty string, which usable()
// then refuses. Other characters, commas and tabs included, stay in the token.
QString IRCObjectCore::cutToken(const QString &token)
{
    for (qsizetype i = 0; i < token.size(); ++i) {
        const QChar c = token.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return token.left(i);
    }
    return token;
}

// An empty nickname or a missing connection ends the call quietly, while a nickname that is not
// empty but unusable after the cut throws. The connection is tested first, so without one even a
// bad nickname raises nothing.
void IRCObjectCore::changeNick(const QString &nickname)
{
    if (nickname.isEmpty() || !isConnected())
        return;
    const QString nick = cutToken(nickname);
    if (!usable(nick))
        unusable(QStringLiteral("[IRCObject changeNick: '%1'] Unusable nickname given").arg(nick));
    // Until registration is done, the new nick is also handed to setNickname(), ahead of the line.
    // Once registered, this method just sends the request and leaves the nickname held by the
    // object alone.
    if (!m_registered)
        setNickname(nick);
    writeString(QStringLiteral("NICK %1").arg(nick));
}

// Emptiness is tested on the argument as given, before the cut. That keeps two cases apart, here
// and in the writers below: "" means nothing to do, while " #a" is cut to nothing and throws.
void IRCObjectCore::partChannel(const QString &channel, const QString &message)
{
    if (channel.isEmpty())
        return;
    const QString name = cutToken(channel);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject partChannel: '%1' ...] Unusable channel given").arg(name));
    // The message follows a colon, so it may hold blanks: "#a" and "bye all" give "PART #a :bye
    // all". An empty message drops the colon part altogether. The two-argument arg() fills both
    // places in one pass, so a "%1" inside the message stays as it is.
    writeString(message.isEmpty() ? QStringLiteral("PART %1").arg(name)
                                  : QStringLiteral("PART %1 :%2").arg(name, message));
}

// Commas survive the cut, so lists pass through as one token each: "#a,#b" with "x,y" gives "JOIN
// #a,#b x,y". The key is a middle parameter like the channel, so it is cut at the first blank and
// must not begin with a colon.
void IRCObjectCore::joinChannel(const QString &channel, const QString &password)
{
    if (channel.isEmpty())
        return;
    const QString name = cutToken(channel);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject joinChannel: '%1' ...] Unusable channel").arg(name));
    if (password.isEmpty()) {
        writeString(QStringLiteral("JOIN %1").arg(name));
        return;
    }
    const QString key = cutToken(password);
    // The reason is filled with kHidden instead of the key, because the exception text may end up
    // being shown or logged. Keep it that way when changing the wording.
    if (!usable(key))
        unusable(
            QStringLiteral("[IRCObject joinChannel: withPassword: '%1'] Unusable password").arg(kHidden));
    writeString(QStringLiteral("JOIN %1 %2").arg(name, key));
}

// Only the receiver is cut and checked. The text goes behind the colon as the last parameter, so
// its blanks and any leading colon are kept: "hi all" to "#a" gives "PRIVMSG #a :hi all".
void IRCObjectCore::sendMessage(const QString &text, const QString &to)
{
    if (text.isEmpty() || to.isEmpty())
        return;
    const QString target = cutToken(to);
    if (!usable(target))
        unusable(
            QStringLiteral("[IRCObject sendMessage: '%1' to: '%2'] Unusable receiver").arg(text, target));
    writeString(QStringLiteral("PRIVMSG %1 :%2").arg(target, text));
}

// Works like sendMessage() but with NOTICE, which by IRC convention must not be answered
// automatically.
void IRCObjectCore::sendNotice(const QString &text, const QString &to)
{
    if (text.isEmpty() || to.isEmpty())
        return;
    const QString target = cutToken(to);
    if (!usable(target))
        unusable(QStringLiteral("[IRCObject sendNotice: '%1' to: '%2'] Unusable receiver").arg(text, target));
    writeString(QStringLiteral("NOTICE %1 :%2").arg(target, text));
}

void IRCObjectCore::sendAction(const QString &text, const QString &to)
{
    if (text.isEmpty() || to.isEmpty())
        return;
    const QString target = cutToken(to);
    if (!usable(target))
        unusable(QStringLiteral("[IRCObject sendAction: '%1' to: '%2'] Unusable receiver").arg(text, target));
    writeString(QStringLiteral("PRIVMSG %1 :\u0001ACTION %2\u0001").arg(target, text));
}

// Both values are needed, so either one being empty ends the call without a line. Both are cut
// before the checks because the reason for a bad password also names the user.
void IRCObjectCore::becomeOperatorWithName(const QString &name, const QString &password)
{
    if (name.isEmpty() || password.isEmpty())
        return;
    const QString user = cutToken(name);
    const QString secret = cutToken(password);
    // The password is checked before the name, so if both are unusable the password is the one
    // reported. Both reasons put kHidden where the password would stand.
    if (!usable(secret))
        unusable(QStringLiteral("[IRCObject becomeOperatorWithName: %1 withPassword: %2] Unusable password")
                     .arg(user, kHidden));
    if (!usable(user))
        unusable(QStringLiteral("[IRCObject becomeOperatorWithName: %1 withPassword: %2] Unusable name")
                     .arg(user, kHidden));
    writeString(QStringLiteral("OPER %1 %2").arg(user, secret));
}

// An empty channel is a valid request here, not a reason to do nothing: the bare command is sent.
// The query writers below treat an empty first argument the same way where the command can stand
// alone.
void IRCObjectCore::requestNamesOnChannel(const QString &channel)
{
    if (channel.isEmpty()) {
        writeString(QStringLiteral("NAMES"));
        return;
    }
    const QString name = cutToken(channel);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject requestNamesOnChannel: %1] Unusable channel").arg(name));
    writeString(QStringLiteral("NAMES %1").arg(name));
}

void IRCObjectCore::requestMOTDOnServer(const QString &server)
{
    if (server.isEmpty()) {
        writeString(QStringLiteral("MOTD"));
        return;
    }
    const QString name = cutToken(server);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject requestMOTDOnServer:'%1'] Unusable server").arg(name));
    writeString(QStringLiteral("MOTD %1").arg(name));
}

// The parameters are positional, so the target can be sent only behind a mask. With an empty mask
// the target is ignored and plain LUSERS goes out.
void IRCObjectCore::requestSizeInformationFromServer(const QString &mask, const QString &target)
{
    if (mask.isEmpty()) {
        writeString(QStringLiteral("LUSERS"));
        return;
    }
    const QString first = cutToken(mask);
    const QString second = cutToken(target);
    // Built ahead of the checks so that both failures share it. The second token may still be
    // empty here, since the target is optional and is tested later.
    const QString opening =
        QStringLiteral("[IRCObject requestSizeInformationFromServer: '%1' andForwardTo: '%2']")
            .arg(first, second);
    if (!usable(first))
        unusable(opening + QStringLiteral(" Unusable first server"));
    if (target.isEmpty()) {
        writeString(QStringLiteral("LUSERS %1").arg(first));
        return;
    }
    if (!usable(second))
        unusable(opening + QStringLiteral(" Unusable second server"));
    writeString(QStringLiteral("LUSERS %1 %2").arg(first, second));
}

void IRCObjectCore::requestVersionOfServer(const QString &server)
{
    if (server.isEmpty()) {
        writeString(QStringLiteral("VERSION"));
        return;
    }
    const QString name = cutToken(server);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject requestVersionOfServer: '%1'] Unusable server").arg(name));
    writeString(QStringLiteral("VERSION %1").arg(name));
}

// The query decides the form: without it plain STATS is sent, even if a server is given. The line
// also reverses the argument order, so server "irc.a" with query "u" gives "STATS u irc.a".
void IRCObjectCore::requestServerStats(const QString &server, const QString &query)
{
    if (query.isEmpty()) {
        writeString(QStringLiteral("STATS"));
        return;
    }
    const QString name = cutToken(server);
    const QString letter = cutToken(query);
    const QString opening =
        QStringLiteral("[IRCObject requestServerStats: '%1' for: '%2']").arg(name, letter);
    if (!usable(letter))
        unusable(opening + QStringLiteral(" Unusable query"));
    if (server.isEmpty()) {
        writeString(QStringLiteral("STATS %1").arg(letter));
        return;
    }
    if (!usable(name))
        unusable(opening + QStringLiteral(" Unusable server"));
    writeString(QStringLiteral("STATS %1 %2").arg(letter, name));
}

// The server is optional yet comes first in the line: mask "*.a" with server "irc.b" gives "LINKS
// irc.b *.a", and without a server "LINKS *.a". A server given without a mask is ignored.
void IRCObjectCore::requestServerLink(const QString &mask, const QString &server)
{
    if (mask.isEmpty()) {
        writeString(QStringLiteral("LINKS"));
        return;
    }
    const QString link = cutToken(mask);
    const QString name = cutToken(server);
    const QString opening = QStringLiteral("[IRCObject requestServerLink: '%1' from: '%2']").arg(link, name);
    if (!usable(link))
        unusable(opening + QStringLiteral(" Unusable link"));
    if (server.isEmpty()) {
        writeString(QStringLiteral("LINKS %1").arg(link));
        return;
    }
    if (!usable(name))
        unusable(opening + QStringLiteral(" Unusable server"));
    writeString(QStringLiteral("LINKS %1 %2").arg(name, link));
}

void IRCObjectCore::requestTimeOnServer(const QString &server)
{
    if (server.isEmpty()) {
        writeString(QStringLiteral("TIME"));
        return;
    }
    const QString name = cutToken(server);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject requestTimeOnServer: '%1'] Unusable server").arg(name));
    writeString(QStringLiteral("TIME %1").arg(name));
}

// Target and port are required, and the call does nothing if either is empty. The remote server,
// first among the arguments, is optional and goes last in the line: "r", "t" and "6667" give
// "CONNECT t 6667 r". The port is checked as a token, not as a number.
void IRCObjectCore::requestServerToConnect(const QString &remoteServer, const QString &targetServer,
                                           const QString &port)
{
    if (targetServer.isEmpty() || port.isEmpty())
        return;
    const QString remote = cutToken(remoteServer);
    const QString target = cutToken(targetServer);
    const QString number = cutToken(port);
    const QString opening = QStringLiteral("[IRCObject requestServerToConnect: '%1' to: '%2' onPort: '%3']")
                                .arg(remote, target, number);
    if (!usable(target))
        unusable(opening + QStringLiteral(" Unusable second server"));
    if (!usable(number))
        unusable(opening + QStringLiteral(" Unusable port"));
    // This test has to come before the check of the cut name, since usable() refuses an empty
    // token and would turn the optional argument into a required one.
    if (remoteServer.isEmpty()) {
        writeString(QStringLiteral("CONNECT %1 %2").arg(target, number));
        return;
    }
    if (!usable(remote))
        unusable(opening + QStringLiteral(" Unusable first server"));
    writeString(QStringLiteral("CONNECT %1 %2 %3").arg(target, number, remote));
}

void IRCObjectCore::requestTraceOnServer(const QString &server)
{
    if (server.isEmpty()) {
        writeString(QStringLiteral("TRACE"));
        return;
    }
    const QString name = cutToken(server);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject requestTraceOnServer: '%1'] Unusable server").arg(name));
    writeString(QStringLiteral("TRACE %1").arg(name));
}

void IRCObjectCore::requestAdministratorOnServer(const QString &server)
{
    if (server.isEmpty()) {
        writeString(QStringLiteral("ADMIN"));
        return;
    }
    const QString name = cutToken(server);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject requestAdministratorOnServer: '%1'] Unusable server").arg(name));
    writeString(QStringLiteral("ADMIN %1").arg(name));
}

void IRCObjectCore::requestInfoOnServer(const QString &server)
{
    if (server.isEmpty()) {
        writeString(QStringLiteral("INFO"));
        return;
    }
    const QString name = cutToken(server);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject requestInfoOnServer: '%1'] Unusable server").arg(name));
    writeString(QStringLiteral("INFO %1").arg(name));
}

// This command and the two after it take no arguments, so there is nothing to cut or check, and
// the line is written at once. Whether it is carried out is up to the server, which reserves such
// commands for operators.
void IRCObjectCore::requestServerRehash()
{
    writeString(QStringLiteral("REHASH"));
}
void IRCObjectCore::requestServerShutdown()
{
    writeString(QStringLiteral("DIE"));
}
void IRCObjectCore::requestServerRestart()
{
    writeString(QStringLiteral("RESTART"));
}

void IRCObjectCore::requestUserInfoOnServer(const QString &server)
{
    if (server.isEmpty()) {
        writeString(QStringLiteral("USERS"));
        return;
    }
    const QString name = cutToken(server);
    if (!usable(name))
        unusable(QStringLiteral("[IRCObject requestUserInfoOnServer: '%1'] Unusable server").arg(name));
    writeString(QStringLiteral("USERS %1").arg(name));
}

// The text is the sole parameter and stands behind a colon, so it is sent uncut with its blanks.
// Empty text sends nothing.
void IRCObjectCore::sendWallops(const QString &text)
{
    if (!text.isEmpty())
        writeString(QStringLiteral("WALLOPS :%1").arg(text));
}

// The operator flag is a second parameter, so it counts only along with a mask: "*.a" with the
// flag set gives "WHO *.a o". With an empty mask plain WHO is sent and the flag has no effect.
void IRCObjectCore::listWho(const QString &mask, bool onlyOperators)
{
    if (mask.isEmpty()) {
        writeString(QStringLiteral("WHO"));
        return;
    }
    const QString who = cutToken(mask);
    if (!usable(who))
        unusable(QStringLiteral("[IRCObject listWho: '%1' onlyOperators: %2] Unusable mask")
                     .arg(who)
                     .arg(onlyOperators ? 1 : 0));
    writeString(onlyOperators ? QStringLiteral("WHO %1 o").arg(who) : QStringLiteral("WHO %1").arg(who));
}

// The nickname is required. The server, when given, goes in front of it: nick "joe" on "irc.a"
// gives "WHOIS irc.a joe". Swapping the two would make the server name the person looked up.
void IRCObjectCore::whois(const QString &nickname, const QString &server)
{
    if (nickname.isEmpty())
        return;
    const QString nick = cutToken(nickname);
    const QString name = cutToken(server);
    const QString opening = QStringLiteral("[IRCObject whois: '%1' onServer: '%2']").arg(nick, name);
    if (!usable(nick))
        unusable(opening + QStringLiteral(" Unusable person"));
    if (server.isEmpty()) {
        writeString(QStringLiteral("WHOIS %1").arg(nick));
        return;
    }
    if (!usable(name))
        unusable(opening + QStringLiteral(" Unusable server"));
    writeString(QStringLiteral("WHOIS %1 %2").arg(name, nick));
}

void IRCObjectCore::whowas(const QString &nickname, const QString &server, const QString &count)
{
    if (nickname.isEmpty())
        return;
    const QString nick = cutToken(nickname);
    const QString name = cutToken(server);
    const QString entries = cutToken(count);
    const QString opening = QStringLiteral("[IRCObject whowas: '%1' onServer: '%2' withNumberEntries: '%3']")
                                .arg(nick, name, entries);
    if (!usable(nick))
        unusable(opening + QStringLiteral(" Unusable person"));
    // The count sits between nick and server in the line, so a server cannot be sent without one.
    // An empty count therefore gives just "WHOWAS joe", whether or not a server was passed, and
    // the server is not checked either.
    if (count.isEmpty()) {
        writeString(QStringLiteral("WHOWAS %1").arg(nick));
        return;
    }
    if (!usable(entries))
        unusable(opening + QStringLiteral(" Unusable number of entries"));
    if (server.isEmpty()) {
        writeString(QStringLiteral("WHOWAS %1 %2").arg(nick, entries));
        return;
    }
    if (!usable(name))
        unusable(opening + QStringLiteral(" Unusable server"));
    writeString(QStringLiteral("WHOWAS %1 %2 %3").arg(nick, entries, name));
}

// The comment is required as well as the nickname; without it nothing is sent. It travels as the
// last parameter, so it may hold blanks.
void IRCObjectCore::kill(const QString &nickname, const QString &comment)
{
    if (nickname.isEmpty() || comment.isEmpty())
        return;
    const QString nick = cutToken(nickname);
    if (!usable(nick))
        unusable(
            QStringLiteral("[IRCObject kill: '%1' withComment: '%2'] Unusable person").arg(nick, comment));
    writeString(QStringLiteral("KILL %1 :%2").arg(nick, comment));
}

void IRCObjectCore::setTopicForChannel(const QString &channel, const QString &topic)
{
    if (channel.isEmpty())
        return;
    const QString name = cutToken(channel);
    if (!usable(name))
        unusable(
            QStringLiteral("[IRCObject setTopicForChannel: %1 to: %2] Unusable channel").arg(name, topic));
    // An empty topic does not clear the channel's topic: "TOPIC #a" without a colon part asks the
    // server for the current one.
    writeString(topic.isEmpty() ? QStringLiteral("TOPIC %1").arg(name)
                                : QStringLiteral("TOPIC %1 :%2").arg(name, topic));
}

// The target is required, the mode optional. Without a mode, "MODE #a" asks for the current modes,
// and the parameters are neither checked nor sent.
void IRCObjectCore::setMode(const QString &mode, const QString &target, const QStringList &params)
{
    if (target.isEmpty())
        return;
    const QString object = cutToken(target);
    const QString modes = cutToken(mode);
    const QString opening = QStringLiteral("[IRCObject setMode:'%1' on:'%2' withParams:'%3']")
                                .arg(modes, object, describeParameterList(params));
    if (!usable(object))
        unusable(opening + QStringLiteral(" Unusable object"));
    if (mode.isEmpty()) {
        writeString(QStringLiteral("MODE %1").arg(object));
        return;
    }
    if (!usable(modes))
        unusable(opening + QStringLiteral(" Unusable mode"));
    // The line is collected first and written once after the loop, so a bad parameter throws
    // before anything is sent. Modes "+ov" on "#a" with "joe" and "ann" give "MODE #a +ov joe
    // ann". The order of the list is kept, because the server pairs the parameters with the mode
    // letters by position.
    QString line = QStringLiteral("MODE %1 %2").arg(object, modes);
    for (const QString &param : params) {
        if (!usableParameter(param))
            unusable(opening + QStringLiteral(" Unusable parameter"));
        line += QLatin1Char(' ') + param;
    }
    writeString(line);
}

// Both arguments are required, and the line keeps their order, nickname before channel, unlike
// kick().
void IRCObjectCore::invite(const QString &nickname, const QString &channel)
{
    if (nickname.isEmpty() || channel.isEmpty())
        return;
    const QString nick = cutToken(nickname);
    const QString name = cutToken(channel);
    const QString opening = QStringLiteral("[IRCObject invite:'%1' to:'%2']").arg(nick, name);
    if (!usable(nick))
        unusable(opening + QStringLiteral(" Unusable person"));
    if (!usable(name))
        unusable(opening + QStringLiteral(" Unusable channel"));
    writeString(QStringLiteral("INVITE %1 %2").arg(nick, name));
}

void IRCObjectCore::kick(const QString &nickname, const QString &channel, const QString &reason)
{
    if (nickname.isEmpty() || channel.isEmpty())
        return;
    const QString nick = cutToken(nickname);
    const QString name = cutToken(channel);
    const QString opening =
        QStringLiteral("[IRCObject kick:'%1' offOf:'%2' for:'%3']").arg(nick, name, reason);
    if (!usable(nick))
        unusable(opening + QStringLiteral(" Unusable person"));
    if (!usable(name))
        unusable(opening + QStringLiteral(" Unusable channel"));
    // The channel comes first in the line although the nickname is the first argument: "joe", "#a"
    // and "too loud" give "KICK #a joe :too loud". An empty reason leaves out the colon part.
    writeString(reason.isEmpty() ? QStringLiteral("KICK %1 %2").arg(name, nick)
                                 : QStringLiteral("KICK %1 %2 :%3").arg(name, nick, reason));
}

// The argument is neither cut nor checked. The colon lets it hold blanks, and an empty one still
// gives the line "PING :".
void IRCObjectCore::sendPingWithArgument(const QString &argument)
{
    writeString(QStringLiteral("PING :%1").arg(argument));
}

// The colon keeps an argument with blanks together as one parameter, which matters because a PONG
// is expected to give back what the PING carried.
void IRCObjectCore::sendPongWithArgument(const QString &argument)
{
    writeString(QStringLiteral("PONG :%1").arg(argument));
}
