/*
 * Turns typed commands into the protocol lines to send and into changes to chats, people and
 * pending requests. A kind is registered under the name TQMatcher builds, and its getParameters
 * names the matched values. After that, destination picks where the line is shown, updateModel
 * does the local work, and command or commandLines gives what is sent; some kinds record in
 * updateModel what command reads, so updateModel has to run first. Texts of messages share
 * linesForText, which splits and encrypts. Several kinds feed new typed lines back to TQMatcher,
 * and refusals travel as IRCException.
 */
#include "agent/engine/lines/TQOutgoingMessageLines.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVCommandController.h"
#include "agent/engine/fish/FiSHBlowfish.h"
#include "agent/engine/fish/ZVFishSeam.h"
#include "agent/engine/fish/fish.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/protocol/IRCObjectCore.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVMaskUtilities.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(lcOutgoing, "zerovan.engine.outgoing")

using IRCStringExtensions::isChannelName;

namespace {

const QString kRaw = QStringLiteral("msgRaw");
const QString kChat = QStringLiteral("msgChat");
const QString kMessageDescriptionKey = QStringLiteral("msgDescription");
const QString kNickname = QStringLiteral("msgNickname");
const QChar kCtcp(0x01);

using ZVCoreBridge::agent;

ZVAbstractChannel *selectedChat()
{
    ZVAgentProtocol *a = agent();
    return a ? a->selectedChannel() : nullptr;
}

QStringList words(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

int utf8Length(const QString &text)
{
    // Line limits count bytes, not characters: "é" is one QChar but two bytes.
    return int(text.toUtf8().size());
}

// The chat's typed-text (or action) command.
QString typedLineFor(ZVAbstractChannel *chat, const QString &text, bool action)
{
    if (auto *channel = dynamic_cast<TQChannel *>(chat))
        return action ? channel->rawActionWithContent(text) : channel->rawMessageWithContent(text);
    // The three texts go into one arg call, which fills all places in a single pass; a "%1" inside
    // the typed text therefore stays as it is.
    return QStringLiteral("%1 %2 %3").arg(action ? QStringLiteral("ME") : QStringLiteral("MSG"), chat->name(), text);
}

// The FiSH text of `plain` for the chat without its line end; empty on failure.
QString encryptedText(ZVAbstractChannel *chat, const QString &plain)
{
    QString encrypted = ZVFishSeam::shared()->encrypt(chat, plain);
    // Callers may put text after this, such as the closing 0x01 of an action, so a line end left
    // here would break the command in two.
    while (encrypted.endsWith(QLatin1Char('\n')) || encrypted.endsWith(QLatin1Char('\r')))
        encrypted.chop(1);
    return encrypted;
}

QPointer<ZVAbstractChannel> &forcedActionTarget()
{
    // Shared by all action lines and set through ScopedTarget. A QPointer turns null when the chat
    // is deleted, and targetChat then falls back to the selected chat.
    static QPointer<ZVAbstractChannel> target;
    return target;
}

std::function<double()> &ctcpClock()
{
    // While this is empty, TQOutgoingCTCP takes the system time.
    static std::function<double()> clock;
    return clock;
}

} // namespace

// Each name is "Outgoing" plus a key of the command table, the form in which TQMatcher builds it:
// key "Ban" leads to "OutgoingBan". A key renamed in the table needs the same change here.
void registerOutgoingMessageLineKinds()
{
    TQAgentLine::registerKind<TQOutgoingRaw>(QStringLiteral("OutgoingRaw"));
    TQAgentLine::registerKind<TQOutgoingMessage>(QStringLiteral("OutgoingMessage"));
    TQAgentLine::registerKind<TQOutgoingOMessage>(QStringLiteral("OutgoingOMessage"));
    TQAgentLine::registerKind<TQOutgoingNotice>(QStringLiteral("OutgoingNotice"));
    TQAgentLine::registerKind<TQOutgoingONotice>(QStringLiteral("OutgoingONotice"));
    TQAgentLine::registerKind<TQOutgoingCTCP>(QStringLiteral("OutgoingCTCP"));
    TQAgentLine::registerKind<TQOutgoingAction>(QStringLiteral("OutgoingAction"));
    TQAgentLine::registerKind<TQOutgoingAll>(QStringLiteral("OutgoingAll"));
    TQAgentLine::registerKind<TQOutgoingAme>(QStringLiteral("OutgoingAme"));
    TQAgentLine::registerKind<TQOutgoingBrb>(QStringLiteral("OutgoingBrb"));
    TQAgentLine::registerKind<TQOutgoingQuery>(QStringLiteral("OutgoingQuery"));
    TQAgentLine::registerKind<TQOutgoingMessageNoMsg>(QStringLiteral("OutgoingMessageNoMsg"));
    TQAgentLine::registerKind<TQOutgoingMode>(QStringLiteral("OutgoingMode"));
    TQAgentLine::registerKind<TQOutgoingOp>(QStringLiteral("OutgoingOp"));
    TQAgentLine::registerKind<TQOutgoingDeop>(QStringLiteral("OutgoingDeop"));
    TQAgentLine::registerKind<TQOutgoingHalfop>(QStringLiteral("OutgoingHalfop"));
    TQAgentLine::registerKind<TQOutgoingDehalfop>(QStringLiteral("OutgoingDehalfop"));
    TQAgentLine::registerKind<TQOutgoingVoice>(QStringLiteral("OutgoingVoice"));
    TQAgentLine::registerKind<TQOutgoingDevoice>(QStringLiteral("OutgoingDevoice"));
    TQAgentLine::registerKind<TQOutgoingBan>(QStringLiteral("OutgoingBan"));
    TQAgentLine::registerKind<TQOutgoingBankick>(QStringLiteral("OutgoingBankick"));
    TQAgentLine::registerKind<TQOutgoingKickReasonless>(QStringLiteral("OutgoingKickReasonless"));
    TQAgentLine::registerKind<TQOutgoingKickReason>(QStringLiteral("OutgoingKickReason"));
    TQAgentLine::registerKind<TQOutgoingJoin>(QStringLiteral("OutgoingJoin"));
    TQAgentLine::registerKind<TQOutgoingJoinNoarg>(QStringLiteral("OutgoingJoinNoarg"));
    TQAgentLine::registerKind<TQOutgoingPart>(QStringLiteral("OutgoingPart"));
    TQAgentLine::registerKind<TQOutgoingPart0>(QStringLiteral("OutgoingPart0"));
    TQAgentLine::registerKind<TQOutgoingPart1>(QStringLiteral("OutgoingPart1"));
    TQAgentLine::registerKind<TQOutgoingCycleArgless>(QStringLiteral("OutgoingCycleArgless"));
    TQAgentLine::registerKind<TQOutgoingCycleArg>(QStringLiteral("OutgoingCycleArg"));
    TQAgentLine::registerKind<TQOutgoingTopicArgless>(QStringLiteral("OutgoingTopicArgless"));
    TQAgentLine::registerKind<TQOutgoingTopicArg>(QStringLiteral("OutgoingTopicArg"));
    TQAgentLine::registerKind<TQOutgoingNames>(QStringLiteral("OutgoingNames"));
    TQAgentLine::registerKind<TQOutgoingNamesArgless>(QStringLiteral("OutgoingNamesArgless"));
    TQAgentLine::registerKind<TQOutgoingWhoManual>(QStringLiteral("OutgoingWhoManual"));
    TQAgentLine::registerKind<TQOutgoingWhois>(QStringLiteral("OutgoingWhois"));
    TQAgentLine::registerKind<TQOutgoingWhoisArgless>(QStringLiteral("OutgoingWhoisArgless"));
    TQAgentLine::registerKind<TQOutgoingClearall>(QStringLiteral("OutgoingClearall"));
    TQAgentLine::registerKind<TQOutgoingClearone>(QStringLiteral("OutgoingClearone"));
    TQAgentLine::registerKind<TQOutgoingMark>(QStringLiteral("OutgoingMark"));
    TQAgentLine::registerKind<TQOutgoingRemove>(QStringLiteral("OutgoingRemove"));
    TQAgentLine::registerKind<TQOutgoingLeave>(QStringLiteral("OutgoingLeave"));
    TQAgentLine::registerKind<TQOutgoingGo>(QStringLiteral("OutgoingGo"));
    TQAgentLine::registerKind<TQOutgoingIgnore>(QStringLiteral("OutgoingIgnore"));
    TQAgentLine::registerKind<TQOutgoingUnignore>(QStringLiteral("OutgoingUnignore"));
}

// ---- TQOutgoingMultiline ------------------------------------------------------------------

QString TQOutgoingMultiline::command()
{
    // All lines are built before the first is sent, so a refusal thrown while building sends none
    // of them. Of three lines, the first two are sent here and the third is returned as the
    // command; with no lines the result is an empty string.
    const QStringList lines = commandLines();
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        send(lines[i]);
    return lines.isEmpty() ? QString() : lines.last();
}

QStringList TQOutgoingRaw::getParameters()
{
    // Order counts: the first key takes the whole typed line, and those after it take the
    // pattern's groups from left to right. Adding or moving a key means changing the table's
    // pattern too.
    return {kRaw, kMessageDescriptionKey};
}

// ---- TQOutgoingMessage ----------------------------------------------------------------------

QStringList TQOutgoingMessage::getParameters()
{
    return {kRaw, kChat, kMessageDescriptionKey};
}

int TQOutgoingMessage::destination()
{
    const QString target = text(MsgChat);
    if (isChannelName(target))
        return 7;
    // A name such as "@#room" is kept without its first character, as "#room", under MsgExtra.
    if (IRCStringExtensions::isStatusedChannelName(target)) {
        setEntry(MsgExtra, target.mid(1));
        return 8;
    }
    ZVAbstractConnection *conn = connection();
    if (conn && conn->queryWithName(ZVMaskUtilities::maskToNick(target)))
        return 10;
    // Tested after the query check, so an "smsg" to someone with an open query still gives 10.
    if (getRaw().startsWith(QLatin1String("smsg"), Qt::CaseInsensitive))
        return 7;
    return 12;
}

// Fills each piece up to maxBytes of UTF-8 without cutting a character in two. With a limit of 3,
// "aé€" (1, 2 and 3 bytes) gives "aé" and "€". A character larger than the limit still gets a
// piece of its own, so no text is lost and the loop ends whatever the limit. Empty text gives no
// pieces.
QStringList TQOutgoingMessage::splitUtf8(const QString &text, int maxBytes)
{
    QStringList pieces;
    QString piece;
    int pieceBytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        qsizetype units = 1;
        int bytes = 3; // a lone surrogate is written as U+FFFD
        const char16_t c = text.at(i).unicode();
        // Both halves of a surrogate pair are taken together; a character parted between two lines
        // would reach the reader as two broken ones.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            units = 2;
            bytes = 4;
        } else if (c < 0x80) {
            bytes = 1;
        } else if (c < 0x800) {
            bytes = 2;
        }
        // The test for an empty piece keeps a character larger than the limit from putting an
        // empty piece in the list.
        if (pieceBytes + bytes > maxBytes && !piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
            pieceBytes = 0;
        }
        piece += QStringView(text).mid(i, units);
        pieceBytes += bytes;
        i += units;
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces;
}

// Gives how many bytes of text fit in one line. The sender prefix is counted although it isn't
// sent from here, because the server puts it before the line when passing it on.
int TQOutgoingMessage::textBudget(const QString &command, const QString &target, int framing) const
{
    ZVAbstractConnection *conn = connection();
    const int nick = conn ? utf8Length(conn->nickname()) : 0;
    // The server shows our user and host names; take the longest usual forms
    // unless ours are known to be longer.
    int user = 10;
    int host = 63;
    if (ZVAbstractPerson *me = person())
        if (ZVAbstractIdentity *identity = me->identity()) {
            user = std::max(user, utf8Length(identity->username()));
            host = std::max(host, utf8Length(identity->hostname()));
        }
    // ":" nick "!" user "@" host " " command " " target " :" text CR LF
    const int overhead = 1 + nick + 1 + user + 1 + host + 1 + utf8Length(command) + 1 + utf8Length(target) + 2 + 2;
    // Nick "bob", "PRIVMSG" and "#room" with the default 10 and 63 give an overhead of 97 bytes.
    // Long names can bring the result to zero or below; linesForText deals with that.
    return kLineLimit - overhead - framing;
}

// Builds the finished command lines for a text: asks whether to encrypt, works out the room,
// splits, encrypts each piece by itself and frames it with `before` and `after`. Splitting comes
// before encryption, so each line carries a complete encrypted text. An empty list means that
// there was nothing to send or that encryption failed; m_notSent marks the second case.
QStringList TQOutgoingMessage::linesForText(const QString &command, const QString &target, QString text,
                                            ZVAbstractChannel *chat, bool allowEncryption, const QString &before,
                                            const QString &after)
{
    bool encrypt = false;
    if (allowEncryption) {
        bool unencrypted = false;
        encrypt = ZVFishSeam::shared()->shouldEncryptText(chat, text, &unencrypted);
        // The text is read again after the check: when it is reported as unencrypted, the line's
        // description is set to it, so that what is shown agrees with what is sent.
        if (unencrypted) {
            setUnencrypted(true);
            setEntry(MsgDescription, text);
        }
    }
    if (text.isEmpty())
        return {};
    int budget = textBudget(command, target, utf8Length(before) + utf8Length(after));
    // The room has to hold encrypted text, so it is turned into the number of plain bytes that fit
    // it. A negative budget is raised to 0 first, as it would become a huge size_t.
    if (encrypt)
        budget = int(fish::maxPlaintextBytes(size_t(std::max(budget, 0))));
    const QString head = QStringLiteral("%1 %2 :").arg(command, target) + before;
    QStringList lines;
    for (const QString &piece : splitUtf8(text, std::max(budget, 1))) {
        QString body = piece;
        if (encrypt) {
            body = encryptedText(chat, piece);
            if (body.isEmpty()) {
                // One failed piece drops all lines, also those already encrypted: no part of the
                // message is sent, and none of it goes out as plain text instead.
                m_notSent = true;
                if (chat)
                    chat->echo(encryptionFailedText(chat));
                return {};
            }
        }
        // For an action, the 0x01 marks and the word ACTION are in `head` and `after`, so they
        // stay readable and just the text between them is encrypted.
        lines.append(head + body + after);
    }
    return lines;
}

// Hands the text to the agent for the query's direct connection, in one piece. True means the text
// has been dealt with, also when encryption failed, and the callers then return no lines; giving
// false for a failure would let the text go on to the server.
bool TQOutgoingMessage::sendOverDirectChat(ZVAbstractChannel *chat, const QString &typed, bool asAction)
{
    auto *query = dynamic_cast<TQQuery *>(chat);
    if (!query || !query->isDirect() || !query->dcc())
        return false;
    QString text = typed;
    bool unencrypted = false;
    const bool encrypt = ZVFishSeam::shared()->shouldEncryptText(chat, text, &unencrypted);
    if (unencrypted) {
        setUnencrypted(true);
        setEntry(MsgDescription, text);
    }
    if (encrypt) {
        text = encryptedText(chat, text);
        if (text.isEmpty()) {
            m_notSent = true;
            chat->echo(encryptionFailedText(chat));
            return true;
        }
    }
    if (ZVAgentProtocol *a = agent())
        a->sendDirectChatMessage(query->dcc(), text, query->encoding(), asAction);
    return true;
}

QStringList TQOutgoingMessage::commandLines()
{
    const QString body = getDescription();
    if (body.isEmpty())
        return {};
    ZVAbstractChannel *chat = channel();
    // Comes before the receiver check, since a direct chat doesn't need a name that fits into a
    // server line.
    if (sendOverDirectChat(chat, body, false))
        return {};
    const QString named = ZVMaskUtilities::maskToNick(text(MsgChat));
    const QString target =
        middle(named, QStringLiteral("[IRCObject sendMessage: '%1' to: '%2'] Unusable receiver").arg(body, named));
    return linesForText(QStringLiteral("PRIVMSG"), target, body, chat, true);
}

QString TQOutgoingMessage::shownNickname() const
{
    // A nickname stored with the line goes before the connection's present one, so a later change
    // of nick doesn't alter how such a line is shown.
    const QString recorded = text(MsgNickname);
    if (!recorded.isEmpty())
        return recorded;
    ZVAbstractConnection *conn = connection();
    if (conn && !conn->nickname().isEmpty())
        return conn->nickname();
    return QStringLiteral("unknown");
}

QVariantMap TQOutgoingMessage::messageDisplayDictionary(bool withPrefix)
{
    QVariantMap map = TQOutgoingMultiline::displayDictionary();
    QString nick = shownNickname();
    ZVAgentProtocol *a = agent();
    if (withPrefix && a && a->displayPrefix() && !nick.isEmpty()) {
        ZVAbstractChannel *chat = channel();
        ZVAbstractPerson *member = chat ? chat->personWithName(nick) : nullptr;
        ZVAbstractIdentity *identity = member ? member->identity() : nullptr;
        // Without a matching member or identity the prefix is empty. With displayBlank on, one
        // blank then takes its place, and "bob" is shown as " bob".
        QString prefix = identity ? identity->prefixablePrivileges() : QString();
        if (prefix.isEmpty() && a->displayBlank())
            prefix = QStringLiteral(" ");
        nick = prefix + nick;
    }
    map.insert(kNickname, nick);
    return map;
}

QVariantMap TQOutgoingMessage::displayDictionary()
{
    return messageDisplayDictionary(true);
}

QString TQOutgoingMessage::plainDescriptionBody()
{
    return QStringLiteral("<%1> %2").arg(shownNickname(), getDescription());
}

// ---- OMessage, Notice, ONotice ----------------------------------------------------------------

QStringList TQOutgoingOMessage::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

QStringList TQOutgoingOMessage::commandLines()
{
    ZVAbstractChannel *chat = channel();
    const QString body = getDescription();
    // An empty text ends quietly before the channel is asked for, so no refusal is shown for it.
    if (body.isEmpty())
        return {};
    requireChannel(chat);
    // The "@" before the name addresses the channel's operators: "PRIVMSG @#room :hello". The chat
    // itself is passed along for the encryption check.
    return linesForText(QStringLiteral("PRIVMSG"), QLatin1Char('@') + chat->name(), body, chat, true);
}

int TQOutgoingNotice::destination()
{
    // A notice that begins with 0x01 is a CTCP reply, and the console setting for CTCP goes before
    // the rules below.
    if (getDescription().startsWith(kCtcp) && ZVCTCPController::shared()->ctcpToConsole())
        return 4;
    const QString target = text(MsgChat);
    // A notice to a channel is shown there, never in a query named after it.
    if (isChannelName(target))
        return 7;
    const QString nick = ZVMaskUtilities::maskToNick(target);
    ZVAbstractConnection *conn = connection();
    if (conn && conn->queryWithName(nick))
        return 10;
    // Reached when the target is no channel and has no open query. For 0 a query is opened first,
    // with the select argument false, and the value returned is the same as for a query that was
    // already open.
    switch (ZVCTCPController::shared()->noticesDestination()) {
    case 2:
        return 1;
    case 0:
        if (conn && !nick.isEmpty())
            ZVChannelMaker::sharedInstance()->newQueryWithNicknameOnConnectionSelect(nick, conn, false);
        return 10;
    default:
        return 4;
    }
}

QStringList TQOutgoingNotice::commandLines()
{
    const QString body = getDescription();
    if (body.isEmpty())
        return {};
    const QString named = ZVMaskUtilities::maskToNick(text(MsgChat));
    const QString target =
        middle(named, QStringLiteral("[IRCObject sendNotice: '%1' to: '%2'] Unusable receiver").arg(body, named));
    // The false keeps notices out of encryption: whatever key the chat has, the text goes as
    // typed, though a long one is still split.
    return linesForText(QStringLiteral("NOTICE"), target, body, channel(), false);
}

QString TQOutgoingNotice::plainDescriptionBody()
{
    return QStringLiteral("*%1* %2").arg(ZVMaskUtilities::maskToNick(text(MsgChat)), getDescription());
}

QStringList TQOutgoingONotice::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

QStringList TQOutgoingONotice::commandLines()
{
    ZVAbstractChannel *chat = channel();
    const QString body = getDescription();
    if (body.isEmpty())
        return {};
    requireChannel(chat);
    // Gives lines like "NOTICE @#room :hello", split when long but, as in TQOutgoingNotice, not
    // encrypted.
    return linesForText(QStringLiteral("NOTICE"), QLatin1Char('@') + chat->name(), body, chat, false);
}

// ---- CTCP ---------------------------------------------------------------------------------------

void TQOutgoingCTCP::setClock(std::function<double()> clock)
{
    ctcpClock() = std::move(clock);
}

int TQOutgoingCTCP::destination()
{
    if (ZVCTCPController::shared()->ctcpToConsole())
        return 4;
    return TQOutgoingMessage::destination();
}

void TQOutgoingCTCP::updateModel()
{
    // A bare PING, in any case of letters, gets the time in seconds as its argument: a clock at
    // 1000.5 gives "PING 1000.500000". It is written into the description once, so the stamp shown
    // and the stamp sent are the same, and this has to happen before commandLines reads it. "PING
    // 5" is left alone.
    if (getDescription().compare(QLatin1String("PING"), Qt::CaseInsensitive) == 0) {
        const double now = ctcpClock() ? ctcpClock()() : QDateTime::currentMSecsSinceEpoch() / 1000.0;
        setEntry(MsgDescription, QStringLiteral("PING %1").arg(now, 0, 'f', 6));
    }
    TQOutgoingMessage::updateModel();
}

QStringList TQOutgoingCTCP::commandLines()
{
    const QString named = text(MsgChat);
    if (named.isEmpty() || getDescription().isEmpty())
        return {};
    // A CTCP goes out as one line, neither split nor encrypted. For "bob" and "VERSION" it is
    // "PRIVMSG bob :VERSION" with a 0x01 on both sides of VERSION.
    const QString body = kCtcp + getDescription() + kCtcp;
    const QString target =
        middle(named, QStringLiteral("[IRCObject sendMessage: '%1' to: '%2'] Unusable receiver").arg(body, named));
    return {QStringLiteral("PRIVMSG %1 :").arg(target) + body};
}

QVariantMap TQOutgoingCTCP::displayDictionary()
{
    QVariantMap map = messageDisplayDictionary(true);
    ZVAbstractChannel *chat = channel();
    const QString target = text(MsgChat);
    // Shown in a channel or console other than its target, the line carries the target's name in
    // place of the user's, so the reader can tell whom it was sent to.
    if (chat && !chat->isQuery() && chat->name().compare(target, Qt::CaseInsensitive) != 0)
        map.insert(kNickname, target);
    return map;
}

// ---- Action -------------------------------------------------------------------------------------

TQOutgoingAction::ScopedTarget::ScopedTarget(ZVAbstractChannel *chat) : m_previous(forcedActionTarget())
{
    // The old target is kept and put back by the destructor, so scopes may nest, and an exception
    // thrown while a line is processed doesn't leave a forced target behind.
    forcedActionTarget() = chat;
}

TQOutgoingAction::ScopedTarget::~ScopedTarget()
{
    forcedActionTarget() = m_previous;
}

QStringList TQOutgoingAction::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

QString TQOutgoingAction::getDescription() const
{
    const QString body = TQOutgoingMessage::getDescription();
    const qsizetype blank = body.indexOf(QLatin1Char(' '));
    // A leading channel name isn't part of the action: "#room waves" gives "waves". Nothing is cut
    // from "#room" or "#room ", since no text would be left.
    if (blank > 0 && blank + 1 < body.size() && isChannelName(QStringView(body).left(blank)))
        return body.mid(blank + 1);
    return body;
}

ZVAbstractChannel *TQOutgoingAction::targetChat() const
{
    if (ZVAbstractChannel *forced = forcedActionTarget())
        return forced;
    return selectedChat();
}

int TQOutgoingAction::destination()
{
    if (ZVAbstractChannel *forced = forcedActionTarget()) {
        // The typed values of an action hold no chat of their own, so MsgChat is filled in from
        // the forced one. A forced chat that belongs to another connection gives 0.
        setEntry(MsgChat, forced->name());
        return forced->connection() == connection() ? 7 : 0;
    }
    ZVAbstractChannel *decider = selectedChat();
    // The base method is called because the override above has already taken the channel name off.
    // When the connection knows the named channel, that one is tested below in place of the
    // selected chat.
    const QString body = TQOutgoingMessage::getDescription();
    const qsizetype blank = body.indexOf(QLatin1Char(' '));
    if (blank > 0 && blank + 1 < body.size()) {
        ZVAbstractConnection *conn = connection();
        if (ZVAbstractChannel *named = conn ? conn->channelWithName(body.left(blank)) : nullptr)
            decider = named;
    }
    return decider && decider->isConsole() ? 0 : 1;
}

QStringList TQOutgoingAction::commandLines()
{
    ZVAbstractChannel *chat = targetChat();
    const QString body = getDescription();
    // A console has no one to act at.
    if (!chat || chat->isConsole() || body.isEmpty())
        return {};
    // A direct chat gets the bare text and a flag; the ACTION frame is added for the server path
    // alone.
    if (sendOverDirectChat(chat, body, true))
        return {};
    // In "#room", "waves" gives "PRIVMSG #room :" followed by 0x01, "ACTION waves" and 0x01. The
    // frame is repeated on each piece of a long text and takes 9 bytes from each line's budget.
    return linesForText(QStringLiteral("PRIVMSG"), chat->name(), body, chat, true, kCtcp + QStringLiteral("ACTION "),
                        QString(kCtcp));
}

QVariantMap TQOutgoingAction::displayDictionary()
{
    return messageDisplayDictionary(false);
}

QString TQOutgoingAction::plainDescriptionBody()
{
    return QStringLiteral("* %1 %2").arg(shownNickname(), getDescription());
}

// ---- All, Ame, Brb ------------------------------------------------------------------------------

QStringList TQOutgoingAll::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

void TQOutgoingAll::updateModel()
{
    TQOutgoingLine::updateModel();
    broadcast(false);
}

// Feeds the text back to the matcher as a typed line for each joined channel of each connection,
// so a copy takes the same path as a line typed there by hand. Queries, consoles and channels not
// joined are passed over.
void TQOutgoingAll::broadcast(bool asAction)
{
    const QString body = getDescription();
    ZVAgentProtocol *a = agent();
    if (body.isEmpty() || !a)
        return;
    for (ZVAbstractConnection *conn : a->connections()) {
        if (!conn)
            continue;
        // Processing a line can call plug-ins and other code that may close chats. The loop
        // therefore walks a copy, and a chat deleted meanwhile reads as null and is skipped.
        const QList<QPointer<ZVAbstractChannel>> chats(conn->channels().begin(), conn->channels().end());
        for (const QPointer<ZVAbstractChannel> &chat : chats) {
            if (!chat || !chat->isChannel() || chat->status() != ZVStatusJoined)
                continue;
            const QString line = typedLineFor(chat, body, asAction);
            if (asAction) {
                // An action goes to the selected chat unless a target is forced; without this
                // scope each turn of the loop would act there.
                TQOutgoingAction::ScopedTarget target(chat);
                TQMatcher::shared()->processOutgoingLine(line, conn);
            } else {
                TQMatcher::shared()->processOutgoingLine(line, conn);
            }
        }
    }
}

QStringList TQOutgoingBrb::getParameters()
{
    return {kRaw};
}

// ---- Query --------------------------------------------------------------------------------------

QStringList TQOutgoingQuery::getParameters()
{
    return {kRaw, kChat};
}

void TQOutgoingQuery::updateModel()
{
    // "bob hi  there" gives the nick "bob" and the text "hi there"; runs of blanks shrink to one.
    const QStringList parts = words(text(MsgChat));
    const QString nick = parts.value(0);
    const QString body = parts.mid(1).join(QLatin1Char(' '));
    ZVAbstractConnection *conn = connection();
    if (!nick.isEmpty()) {
        ZVAbstractChannel *selected = selectedChat();
        ZVAbstractConnection *selectedConn = selected ? selected->connection() : nullptr;
        // The search is on the connection of the selected chat, while a new query is made on the
        // connection the line was typed for.
        ZVAbstractChannel *query = selectedConn ? selectedConn->queryWithName(nick) : nullptr;
        if (!query && conn)
            query = ZVChannelMaker::sharedInstance()->newQueryWithNicknameOnConnectionSelect(nick, conn, true);
        if (query)
            if (ZVAgentProtocol *a = agent())
                a->makeViewVisible(query->description());
    }
    TQOutgoingLine::updateModel();
    // The message is run as a typed MSG line of its own, after the query is open, so that
    // TQOutgoingMessage can find a query opened above when it picks its destination.
    if (!nick.isEmpty() && !body.isEmpty())
        TQMatcher::shared()->processOutgoingLine(QStringLiteral("MSG %1 %2").arg(nick, body), conn);
}

// ---- modes --------------------------------------------------------------------------------------

QStringList TQOutgoingMode::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

int TQOutgoingMode::modesPerLine(ZVAbstractConnection *connection)
{
    if (auto *irc = dynamic_cast<IRCObjectCore *>(connection)) {
        bool ok = false;
        // The server's announced MODES value is used when it is a positive number; a missing or
        // unreadable one gives 4. The result is thus at least 1, which the stepping loop of
        // TQOutgoingPrivilegeMode needs to get to its end.
        const int modes = irc->isupport().value(QStringLiteral("MODES")).toInt(&ok);
        if (ok && modes > 0)
            return modes;
    }
    return 4;
}

QStringList TQOutgoingMode::commandLines()
{
    QStringList modeWords = words(getDescription());
    ZVAbstractChannel *chat = channel();
    ZVAbstractConnection *conn = connection();
    QString target;
    const QString first = modeWords.value(0);
    // The first word helps pick the target, in this order. "#room +o bob" names the channel
    // itself; "+o bob" typed in "#room" applies to that channel and gives "MODE #room +o bob"; in
    // a console the words apply to the user's own nick; elsewhere the first word is the target, as
    // in "bob +i". takeFirst leaves the modes and their parameters in modeWords.
    if (IRCStringExtensions::isRestrictedChannelName(first)) {
        target = modeWords.takeFirst();
    } else if (chat && chat->isChannel() && (first.startsWith(QLatin1Char('+')) || first.startsWith(QLatin1Char('-')))) {
        target = chat->name();
    } else if (chat && chat->isConsole()) {
        target = conn ? conn->nickname() : QString();
    } else if (!modeWords.isEmpty()) {
        target = modeWords.takeFirst();
    }
    if (target.isEmpty())
        return {};
    const QString modes = modeWords.value(0);
    const QString opening = QStringLiteral("[IRCObject setMode:'%1' on:'%2' withParams:'(%3)']")
                                .arg(modes, target, modeWords.mid(1).join(QStringLiteral(", ")));
    middle(target, opening + QStringLiteral(" Unusable object"));
    // A target alone, "MODE #room", asks the server for the present modes.
    if (modeWords.isEmpty())
        return {QStringLiteral("MODE ") + target};
    middle(modes, opening + QStringLiteral(" Unusable mode"));
    // Each word is checked before the line is put together, so a single refused parameter stops
    // the whole command.
    for (const QString &param : modeWords.mid(1))
        middle(param, opening + QStringLiteral(" Unusable parameter"));
    return {QStringLiteral("MODE %1 %2").arg(target, modeWords.join(QLatin1Char(' ')))};
}

QStringList TQOutgoingPrivilegeMode::commandLines()
{
    ZVAbstractChannel *chat = requireChannel(channel());
    QStringList nicks;
    // "*" stands for everyone in the channel. When a right is taken away, the user's own nick is
    // left out, compared without regard to case, so the user doesn't lose the status that the
    // remaining lines depend on.
    if (getDescription() == QLatin1String("*")) {
        ZVAbstractConnection *conn = chat->connection() ? chat->connection() : connection();
        const QString own = conn ? conn->nickname() : QString();
        for (ZVAbstractPerson *member : chat->users()) {
            const QString nick = member ? member->nickname() : QString();
            if (nick.isEmpty() || (!adds() && nick.compare(own, Qt::CaseInsensitive) == 0))
                continue;
            nicks.append(nick);
        }
    } else {
        nicks = words(getDescription());
    }
    const int perLine = modesPerLine(connection());
    const QChar sign = adds() ? QLatin1Char('+') : QLatin1Char('-');
    // All nicks pass the check before the first line is built; one refused nick means that no mode
    // is changed.
    for (const QString &nick : std::as_const(nicks))
        middle(nick, QStringLiteral("[IRCObject setMode:'%1%2' on:'%3' withParams:'(%4)'] Unusable parameter")
                         .arg(QString(sign), QString(letter()), chat->name(), nick));
    QStringList lines;
    for (qsizetype i = 0; i < nicks.size(); i += perLine) {
        // The letter is repeated once for each nick of the group. With "+", the letter o and 4 to
        // a line, five nicks give "MODE #room +oooo a b c d" and "MODE #room +o e".
        const QStringList group = nicks.mid(i, perLine);
        lines.append(QStringLiteral("MODE %1 %2%3 %4")
                         .arg(chat->name(), QString(sign), QString(group.size(), letter()), group.join(QLatin1Char(' '))));
    }
    return lines;
}

// ---- bans and kicks -----------------------------------------------------------------------------

QStringList TQOutgoingBan::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

QString TQOutgoingBan::command()
{
    ZVAbstractChannel *chat = requireChannel(channel());
    // Just the first word is the mask; TQOutgoingBankick hands the whole text, with what follows
    // the nick, to its kick.
    QString mask = words(getDescription()).value(0);
    if (mask.isEmpty())
        return {};
    middle(mask, QStringLiteral("[IRCObject setMode:'+b' on:'%1' withParams:'(%2)'] Unusable parameter")
                     .arg(chat->name(), mask));
    // A plain nick of someone in the channel is replaced by that person's ban mask. A text with
    // "!" or "@", an unknown nick or a person without a mask goes out as typed, so an absent "bob"
    // gives "+b bob".
    if (!mask.contains(QLatin1Char('@')) && !mask.contains(QLatin1Char('!')))
        if (ZVAbstractPerson *member = chat->personWithName(mask)) {
            const QString banMask = member->banMask();
            if (!banMask.isEmpty())
                mask = banMask;
        }
    return QStringLiteral("MODE %1 +b %2").arg(chat->name(), mask);
}

void TQOutgoingBankick::updateModel()
{
    TQOutgoingBan::updateModel();
    ZVAbstractConnection *conn = connection();
    if (!conn)
        return;
    // The kick runs later, when the connection may be gone, so the call holds a QPointer and a
    // copy of the text and doesn't touch this line object. "bob spam" is then run as the typed
    // line "KICK bob spam".
    const QPointer<ZVAbstractConnection> target(conn);
    const QString kick = QStringLiteral("KICK ") + getDescription();
    ZVDelayedCalls::perform(conn, kKickDelayMs, QStringLiteral("bankick"), [target, kick] {
        if (target)
            TQMatcher::shared()->processOutgoingLine(kick, target);
    });
}

QStringList TQOutgoingKickReasonless::getParameters()
{
    return {kRaw, kNickname};
}

QString TQOutgoingKickReasonless::command()
{
    const QString named = ZVMaskUtilities::maskToNick(text(MsgNickname));
    // Without a name nothing is sent, and no refusal is shown either, since the channel is asked
    // for afterwards.
    if (named.isEmpty())
        return {};
    ZVAbstractChannel *chat = requireChannel(channel());
    const QString nick = middle(
        named, QStringLiteral("[IRCObject kick:'%1' offOf:'%2' for:''] Unusable person").arg(named, chat->name()));
    return QStringLiteral("KICK %1 %2").arg(chat->name(), nick);
}

QStringList TQOutgoingKickReason::getParameters()
{
    return {kRaw, kNickname, kMessageDescriptionKey};
}

QString TQOutgoingKickReason::command()
{
    const QString named = ZVMaskUtilities::maskToNick(text(MsgNickname));
    if (named.isEmpty())
        return {};
    ZVAbstractChannel *chat = requireChannel(channel());
    const QString nick =
        middle(named, QStringLiteral("[IRCObject kick:'%1' offOf:'%2' for:'%3'] Unusable person")
                          .arg(named, chat->name(), getDescription()));
    // The reason follows " :" because it may hold blanks: "KICK #room bob :too loud".
    return QStringLiteral("KICK %1 %2 :%3").arg(chat->name(), nick, getDescription());
}

// ---- joining and leaving ------------------------------------------------------------------------

QStringList TQOutgoingJoin::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

QList<QPair<QString, QString>> TQOutgoingJoin::joinTargets(const QString &text)
{
    QList<QPair<QString, QString>> targets;
    // "#a key1, #b, #c x y" gives two targets, "#a" with "key1" and "#b" without a key. Empty
    // pieces and those of three words or more are left out.
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QStringList parts = words(piece.trimmed());
        if (parts.size() == 1)
            targets.append({IRCStringExtensions::channelName(parts[0]), QString()});
        else if (parts.size() == 2)
            targets.append({IRCStringExtensions::channelName(parts[0]), parts[1]});
    }
    return targets;
}

void TQOutgoingJoin::updateModel()
{
    ZVAbstractConnection *conn = connection();
    for (const auto &[name, key] : joinTargets(getDescription())) {
        // The try stands inside the loop, so a channel that is refused is logged and the ones
        // after it are still joined.
        try {
            // TQConnection's joinChannel is tried before that of IRCObjectCore; a null connection
            // fails both casts and joins nothing.
            if (auto *tq = dynamic_cast<TQConnection *>(conn))
                tq->joinChannel(name, key);
            else if (auto *irc = dynamic_cast<IRCObjectCore *>(conn))
                irc->joinChannel(name, key);
        } catch (const IRCException &error) {
            qCWarning(lcOutgoing) << "Join failed:" << error.reason();
        }
    }
    TQOutgoingLine::updateModel();
}

void TQOutgoingJoinNoarg::updateModel()
{
    ZVAbstractChannel *chat = channel();
    if (chat && chat->status() != ZVStatusJoined)
        chat->join();
    TQOutgoingLine::updateModel();
}

QStringList TQOutgoingPart::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

int TQOutgoingPart::destination()
{
    return isChannelName(getDescription()) ? 6 : 1;
}

void TQOutgoingPart::updateModel()
{
    // The text begins with the blank after the command word.
    QStringList rest = getDescription().split(QLatin1Char(' '));
    // " #room bye" splits into "", "#room" and "bye"; the first, empty part is dropped here.
    if (!rest.isEmpty())
        rest.removeFirst();
    ZVAbstractChannel *chat = channel();
    QString message;
    if (!rest.isEmpty() && isChannelName(rest.first())) {
        ZVAbstractConnection *conn = connection();
        // When the connection doesn't know the named channel, chat becomes null and the line's
        // chats are emptied, so the chat the line was typed in isn't left by mistake.
        chat = conn ? conn->channelWithName(rest.first()) : nullptr;
        setChannels(chat ? QList<ZVAbstractChannel *>{chat} : QList<ZVAbstractChannel *>{});
        message = rest.mid(1).join(QLatin1Char(' '));
    } else {
        message = rest.join(QLatin1Char(' '));
    }
    if (chat) {
        if (message.isEmpty())
            if (ZVAgentProtocol *a = agent())
                message = a->messageForPart();
        // Chats that are not channels are left through part(), which takes no message, so the text
        // is dropped for them.
        auto *channel = dynamic_cast<TQChannel *>(chat);
        if (channel && chat->isChannel())
            channel->partWithMessage(message);
        else
            chat->part();
    }
    TQOutgoingLine::updateModel();
}

void TQOutgoingCycleArgless::updateModel()
{
    if (ZVAbstractChannel *chat = channel())
        chat->cycle();
    TQOutgoingLine::updateModel();
}

QStringList TQOutgoingCycleArg::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

void TQOutgoingCycleArg::updateModel()
{
    // A TQChannel gets the typed text; another kind of chat is cycled without it.
    if (auto *chat = dynamic_cast<TQChannel *>(channel()))
        chat->cycleWithMessage(getDescription());
    else if (ZVAbstractChannel *other = channel())
        other->cycle();
    TQOutgoingLine::updateModel();
}

// ---- topics -------------------------------------------------------------------------------------

QStringList TQOutgoingTopicArg::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

void TQOutgoingTopicArg::updateModel()
{
    ZVAbstractChannel *chat = channel();
    // The line's own channel is the default, recorded here for command() to read.
    if (chat && chat->isChannel())
        m_channelForTopic = chat->name();
    const QString body = getDescription();
    const qsizetype blank = body.indexOf(QLatin1Char(' '));
    const QString first = blank < 0 ? body : body.left(blank);
    ZVAbstractConnection *conn = connection();
    // Typed in "#a", "#b hello" sets the topic of "#b" to "hello" when the connection has a "#b";
    // otherwise the whole text is the new topic of "#a". "#b" alone leaves an empty text, with
    // which command() asks for the topic.
    if (isChannelName(first) && conn && conn->channelWithName(first)) {
        m_channelForTopic = first;
        setEntry(MsgDescription, blank < 0 ? QString(QLatin1String("")) : body.mid(blank + 1));
    }
    TQOutgoingLine::updateModel();
}

QString TQOutgoingTopicArg::command()
{
    // Passing null makes requireChannel throw, so the command is refused when updateModel found no
    // channel.
    if (m_channelForTopic.isEmpty())
        requireChannel(nullptr);
    QString topic = getDescription();
    if (topic.isEmpty())
        return QStringLiteral("TOPIC ") + m_channelForTopic;
    // The key of the channel whose topic this sets.
    ZVAbstractConnection *conn = connection();
    ZVAbstractChannel *topicChat = conn ? conn->channelWithName(m_channelForTopic) : nullptr;
    if (!topicChat)
        topicChat = channel();
    bool unencrypted = false;
    if (ZVFishSeam::shared()->shouldEncryptText(topicChat, topic, &unencrypted)) {
        topic = encryptedText(topicChat, topic);
        if (topic.isEmpty()) {
            // A failed encryption gives no command at all, so the topic isn't set in plain text
            // instead.
            topicChat->echo(TQOutgoingMessage::encryptionFailedText(topicChat));
            return {};
        }
    }
    // Tested again after the encryption check: "TOPIC #a :" with nothing behind the colon would
    // clear the topic, while "TOPIC #a" asks for it.
    if (topic.isEmpty())
        return QStringLiteral("TOPIC ") + m_channelForTopic;
    return QStringLiteral("TOPIC %1 :%2").arg(m_channelForTopic, topic);
}

void TQOutgoingTopicArgless::updateModel()
{
    ZVAbstractChannel *chat = channel();
    // Runs TQOutgoingTopicArg with the chat's name as its text. In "#a" its updateModel takes the
    // name as the channel and leaves no topic text, so "TOPIC #a" goes out.
    TQAgentLine::processLineOfKind(QStringLiteral("OutgoingTopicArg"),
                                   {QString(QLatin1String("")), chat ? chat->name() : QString(QLatin1String(""))},
                                   connection());
    TQOutgoingLine::updateModel();
}

// ---- names and who ------------------------------------------------------------------------------

QStringList TQOutgoingNames::getParameters()
{
    return {kRaw, kChat};
}

QStringList TQOutgoingNames::channelNames(const QString &text)
{
    // "#a, #b" gives "#a" and "#b"; a run of blanks and commas counts as one separator.
    static const QRegularExpression separators(QStringLiteral("[ ,]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

void TQOutgoingNames::updateModel()
{
    // One request is noted for each name, from the same list that commandLines turns into one
    // NAMES line each, so a change to one loop needs the same change in the other.
    for (const QString &name : channelNames(text(MsgChat)))
        ZVCommandController::shared()->addNamesRequest(name, connection());
    TQOutgoingLine::updateModel();
}

QStringList TQOutgoingNames::commandLines()
{
    QStringList lines;
    for (const QString &name : channelNames(text(MsgChat)))
        lines.append(QStringLiteral("NAMES ")
                     + middle(name, QStringLiteral("[IRCObject requestNamesOnChannel: %1] Unusable channel").arg(name)));
    return lines;
}

void TQOutgoingNamesArgless::updateModel()
{
    ZVAbstractChannel *chat = channel();
    // command() makes the same test; the two must stay alike, or a request would be noted for
    // which no line is sent.
    if (chat && !chat->isConsole())
        ZVCommandController::shared()->addNamesRequest(chat->name(), connection());
    TQOutgoingLine::updateModel();
}

QString TQOutgoingNamesArgless::command()
{
    ZVAbstractChannel *chat = channel();
    if (!chat || chat->isConsole())
        return {};
    return QStringLiteral("NAMES ") + chat->name();
}

QStringList TQOutgoingWhoManual::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

void TQOutgoingWhoManual::updateModel()
{
    const QString body = getDescription();
    ZVAbstractChannel *chat = channel();
    // Only WHO itself ("WHOWAS ..." shares the command word) asks for a reply.
    if (body.isEmpty() || body.startsWith(QLatin1Char(' '))) {
        QString target = chat ? chat->name() : QString();
        // With the text " #room" the request is noted for "#room"; a text that doesn't begin with
        // a channel leaves it on the line's own chat.
        const QString first = body.trimmed().section(QLatin1Char(' '), 0, 0);
        if (isChannelName(first))
            target = first;
        if (!target.isEmpty())
            ZVCommandController::shared()->addWhoRequest(target, connection());
    }
    TQOutgoingLine::updateModel();
}

QString TQOutgoingWhoManual::command()
{
    const QString body = getDescription();
    if (body.isEmpty()) {
        ZVAbstractChannel *chat = channel();
        return chat ? QStringLiteral("WHO ") + chat->name() : QString();
    }
    // The leading blank tells WHO from longer words: "WHO bob" leaves " bob", which is rebuilt
    // from checked words, while "WHOWAS bob" leaves "WAS bob" and goes out as typed.
    if (body.startsWith(QLatin1Char(' '))) {
        const QStringList parts = words(body);
        for (const QString &part : parts)
            middle(part, QStringLiteral("[IRCObject listWho: '%1' onlyOperators: 0] Unusable mask").arg(part));
        return QStringLiteral("WHO ") + parts.join(QLatin1Char(' '));
    }
    return getRaw();
}

QStringList TQOutgoingWhois::getParameters()
{
    return {kRaw, kNickname};
}

QString TQOutgoingWhois::command()
{
    const QString named = ZVMaskUtilities::maskToNick(text(MsgNickname));
    if (named.isEmpty())
        return {};
    const QString nick =
        middle(named, QStringLiteral("[IRCObject whois: '%1' onServer: '%1'] Unusable person").arg(named));
    // Gives "WHOIS bob bob". The first nick names the server to ask, so the answer comes from the
    // one the person is connected to, which knows the idle time.
    return QStringLiteral("WHOIS %1 %1").arg(nick);
}

QString TQOutgoingWhoisArgless::command()
{
    ZVAbstractChannel *chat = channel();
    // In a query the chat's name is the other person's nick, so it can stand for the missing
    // argument; elsewhere nothing is sent.
    if (!chat || !chat->isQuery())
        return {};
    return QStringLiteral("WHOIS %1 %1").arg(chat->name());
}

// ---- the chats themselves -----------------------------------------------------------------------

void TQOutgoingClears::updateModel()
{
    const QList<ZVAbstractChannel *> chats = channels();
    for (ZVAbstractChannel *chat : chats)
        chat->clearLines();
    TQOutgoingLine::updateModel();
    // Topics are asked for once all chats are cleared, so no line this brings is wiped by the
    // first loop. The list is read afresh, as the base updateModel has run in between.
    for (ZVAbstractChannel *chat : channels())
        if (chat->isChannel())
            chat->quietlyAskTopic();
}

void TQOutgoingMark::updateModel()
{
    if (ZVAbstractChannel *chat = channel())
        chat->mark();
    TQOutgoingLine::updateModel();
}

void TQOutgoingRemove::updateModel()
{
    ZVAbstractChannel *chat = channel();
    // A console isn't removed by this command. The pointer isn't used after removeChannel, when
    // the chat may be gone.
    if (chat && !chat->isConsole())
        if (ZVAbstractConnection *conn = chat->connection())
            conn->removeChannel(chat);
    TQOutgoingLine::updateModel();
}

QStringList TQOutgoingGo::getParameters()
{
    return {kRaw, kChat};
}

void TQOutgoingGo::updateModel()
{
    ZVAgentProtocol *a = agent();
    const QString name = text(MsgChat);
    if (!a || name.isEmpty())
        return;
    QList<ZVAbstractChannel *> named;
    for (ZVAbstractConnection *conn : a->connections())
        if (conn)
            for (ZVAbstractChannel *chat : conn->channels())
                if (chat && chat->name().compare(name, Qt::CaseInsensitive) == 0)
                    named.append(chat);
    if (named.isEmpty())
        return;
    // Steps through the chats that share a name on several connections. With three of them and the
    // second selected, the third is shown; from the last one, or from a chat of another name, it
    // goes to the first.
    const qsizetype at = named.indexOf(a->selectedChannel());
    ZVAbstractChannel *next = (at < 0 || at == named.size() - 1) ? named.first() : named[at + 1];
    a->makeViewVisible(next->description());
}

QStringList TQOutgoingIgnore::getParameters()
{
    return {kRaw, kMessageDescriptionKey};
}

void TQOutgoingIgnore::updateModel()
{
    ZVAbstractChannel *chat = channel();
    // The whole text is looked up as a nick in the line's chat; a nick not found there changes
    // nobody's filters.
    if (ZVAbstractPerson *member = chat ? chat->personWithName(getDescription()) : nullptr) {
        if (adds())
            member->addToFilters();
        else
            member->removeFromFilters();
    }
    TQOutgoingLine::updateModel();
}

QString TQOutgoingMessage::encryptionFailedText(const ZVAbstractChannel *chat)
{
    // Tells a missing key apart from other failures, so the user learns when a key has to be set
    // first.
    return FiSHChannel::lacksKey(chat) ? EncryptionKeyMissingText : EncryptionFailedText;
}
