/*
 * Applies mode, topic and channel-information lines to the channel and to the user's own
 * connection. A mode line becomes a target and a table made from the server's ISUPPORT values; one
 * pass over the letters then hands out the arguments in order. Whether a letter takes an argument
 * therefore matters for all letters after it. Topic lines decrypt or strip their text and store
 * topic, setter and date as numbered channel attributes. These changes are made before the base
 * class's update is called.
 */
#include "agent/engine/lines/TQIncomingModeLines.h"

#include "agent/engine/protocol/IRCObjectCore.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/lines/TQIncomingLines.h"
#include "agent/engine/fish/ZVFishSeam.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVColorUtilities.h"
#include "core/model/buddies/ZVAbstractRuleController.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/chats/ZVAbstractPerson.h"

#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcIncomingMode, "zerovan.agent.mode")

namespace {

// A result of 0 means the symbol is unknown, and privilegeLevel then falls back to the letter.
int levelOfSymbol(QChar c)
{
    switch (c.unicode()) {
    case '+': return 1;
    case '%': return 2;
    case '@': return 3;
    case '&': return 4;
    case '!': return 5;
    case '~': return 6;
    default: return 0;
    }
}

// Same scale as levelOfSymbol. Level 5 has no letter here, so it can be reached only through the
// "!" symbol.
int levelOfLetter(QChar c)
{
    switch (c.unicode()) {
    case 'v': return 1;
    case 'h': return 2;
    case 'o': return 3;
    case 'a': return 4;
    case 'q': return 6;
    default: return 0;
    }
}

void applyPrivilege(TQChannel *chat, const QString &nickname, int level, bool on)
{
    // The nickname is empty when the mode line had fewer arguments than letters.
    if (!chat || nickname.isEmpty() || level <= 0)
        return;
    ZVAbstractPerson *person = chat->personWithName(nickname);
    ZVAbstractIdentity *identity = person ? person->identity() : nullptr;
    if (!identity)
        return;
    QVariantList levels = identity->privileges();
    // A level may be stored as int or as qint16. Both forms are looked for, so that a level
    // already held is not added twice; removal compares by number and so clears either form.
    const bool held = levels.contains(QVariant(level)) || levels.contains(QVariant(qint16(level)));
    if (on && !held)
        levels.append(level);
    else if (!on && held)
        levels.erase(std::remove_if(levels.begin(), levels.end(), [level](const QVariant &v) { return v.toInt() == level; }),
                     levels.end());
    else
        return;
    // Reached only when the list has changed; privileges() gave a list of our own, which has to be
    // written back.
    identity->setPrivileges(levels);
}

} // namespace

TQModeTable TQModeTable::fromIsupport(const QHash<QString, QString> &isupport)
{
    TQModeTable table;
    const auto chanModes = isupport.constFind(QStringLiteral("CHANMODES"));
    if (chanModes != isupport.constEnd()) {
        const QStringList groups = chanModes->split(QLatin1Char(','));
        // Four groups are required and further ones are not used. "b,k,l,imnst" puts b among the
        // list modes, k with those that always take an argument, l with those that take one when
        // set, and the rest with none. With fewer groups the flag stays false and the fixed
        // letters apply.
        if (groups.size() >= 4) {
            table.listModes = groups.at(0);
            table.alwaysArgument = groups.at(1);
            table.argumentWhenSet = groups.at(2);
            table.noArgument = groups.at(3);
            table.hasChanModes = true;
        }
    }
    const QString prefix = isupport.value(QStringLiteral("PREFIX"));
    const qsizetype close = prefix.indexOf(QLatin1Char(')'));
    // In "(ov)@+" the bracket closes at 3, so the letters are "ov" and the symbols "@+".
    if (prefix.startsWith(QLatin1Char('(')) && close > 0) {
        const QString letters = prefix.mid(1, close - 1);
        const QString symbols = prefix.mid(close + 1);
        // Letters and symbols are paired by position. Unequal lengths would let privilegeLevel
        // read past the end of the symbols, so such a value is dropped whole.
        if (letters.size() == symbols.size()) {
            table.prefixLetters = letters;
            table.prefixSymbols = symbols;
            table.hasPrefix = true;
        }
    }
    return table;
}

// With "(ov)@+", o is at position 0, its symbol is "@" and its level 3. A letter missing from the
// server's list gives 0 even if the fixed table knows it; the fixed table helps out when the
// symbol is unknown or the server sent no list.
int TQModeTable::privilegeLevel(QChar letter) const
{
    if (hasPrefix) {
        const qsizetype at = prefixLetters.indexOf(letter);
        if (at < 0)
            return 0;
        const int bySymbol = levelOfSymbol(prefixSymbols.at(at));
        return bySymbol ? bySymbol : levelOfLetter(letter);
    }
    return levelOfLetter(letter);
}

void TQIncomingModes::setUserMode(ZVAbstractConnection *connection, bool on, const QString &letter)
{
    if (!connection || letter.isEmpty())
        return;
    // The attributes are changed in a copy, which takes effect through setAttributes at the end.
    QVariantMap attributes = connection->attributes();
    const QString key = QStringLiteral("TQConnectionModes");
    QStringList letters = attributes.value(key).toStringList();
    // A letter already present is not added again. Sorting ignores case and is stable, so "x" and
    // "X" keep the order in which they came.
    if (on && !letters.contains(letter)) {
        letters.append(letter);
        std::stable_sort(letters.begin(), letters.end(),
                         [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    } else if (!on) {
        letters.removeAll(letter);
    }
    attributes.insert(key, letters);
    connection->setAttributes(attributes);
}

// The first word holds signs and letters, the others their arguments. In "+ov-b anna bert mask",
// anna goes to o, bert to v, and mask names the ban to remove.
void TQIncomingModes::apply(const Target &target, const QString &description, const TQModeTable &table)
{
    const QStringList words = description.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString modes = words.first();
    qsizetype next = 1;
    // Gives an empty string once the words run out, without moving further.
    const auto takeArgument = [&]() -> QString { return next < words.size() ? words.at(next++) : QString(); };
    // The server's table applies to channel targets only; user modes use the fixed one.
    const bool usePrefix = target.channelTarget && table.hasPrefix;
    const bool useChanModes = target.channelTarget && table.hasChanModes;
    TQChannel *chat = target.chat;
    // A sign holds until the next one, and letters before any sign count as set.
    bool adding = true;

    for (const QChar letter : modes) {
        if (letter == QLatin1Char('+')) {
            adding = true;
            continue;
        }
        if (letter == QLatin1Char('-')) {
            adding = false;
            continue;
        }
        const QString l(letter);
        // Guards one letter at a time: if one fails, it is logged and the following letters are
        // still applied.
        try {
            if (usePrefix) {
                if (const int level = table.privilegeLevel(letter)) {
                    // The argument is taken even when there is no channel object, and when
                    // clearing as well as setting; otherwise the next letter would get this
                    // nickname.
                    applyPrivilege(chat, takeArgument(), level, adding);
                    continue;
                }
            }
            if (useChanModes) {
                // List modes take a mask. Only b is stored; for the others the mask is taken just
                // to keep the count right.
                if (table.listModes.contains(letter)) {
                    const QString mask = takeArgument();
                    if (letter == QLatin1Char('b') && chat) {
                        if (adding)
                            chat->addBan(ZVAbstractBan::banWithMask(mask, target.banner, target.nowSeconds));
                        else if (ZVAbstractBan *ban = chat->banWithMask(mask))
                            chat->removeBan(ban);
                    }
                } else if (table.alwaysArgument.contains(letter)) {
                    // Taken when clearing too, as "-k" also comes with a key in this group.
                    const QString argument = takeArgument();
                    if (letter == QLatin1Char('k')) {
                        // A key shown as "*" is hidden, so the password already known is kept.
                        if (chat && adding && argument != QLatin1String("*"))
                            chat->setPassword(argument);
                        else if (chat && !adding)
                            chat->setPassword(QString());
                    } else if (chat) {
                        chat->setValueForMode(adding, l);
                    }
                } else if (table.argumentWhenSet.contains(letter)) {
                    // Only setting takes an argument: "+l 50" uses up "50", while "-l" leaves the
                    // next word for the following letter.
                    const QString argument = adding ? takeArgument() : QString();
                    if (chat) {
                        // The limit is kept as text in attribute 1; clearing writes a null value.
                        if (letter == QLatin1Char('l'))
                            chat->setValueForAttribute(adding ? QVariant(argument) : QVariant(), 1);
                        chat->setValueForMode(adding, l);
                    }
                } else if (chat) {
                    chat->setValueForMode(adding, l); // no argument (also letters the server did not list)
                }
                // With the server's own groups the fixed letters below are not consulted.
                continue;
            }

            // The fixed meanings, for user modes and for servers that sent no usable CHANMODES.
            switch (letter.unicode()) {
            case 'a': case 'h': case 'o': case 'q': case 'v':
                // The server listed its privilege letters and this is not one of them, so it is a
                // plain mode without an argument.
                if (usePrefix) // not one of the server's privilege letters
                    chat ? chat->setValueForMode(adding, l) : void();
                else
                    applyPrivilege(chat, takeArgument(), levelOfLetter(letter), adding);
                break;
            case 'b':
                if (target.channelTarget) {
                    // Taken before the channel is tested, so that a missing channel does not shift
                    // the arguments that follow.
                    const QString mask = takeArgument();
                    if (!chat)
                        break;
                    if (adding)
                        chat->addBan(ZVAbstractBan::banWithMask(mask, target.banner, target.nowSeconds));
                    else if (ZVAbstractBan *ban = chat->banWithMask(mask))
                        chat->removeBan(ban);
                } else if (target.ownTarget) {
                    setUserMode(target.connection, adding, l);
                }
                break;
            case 'k':
                if (target.channelTarget) {
                    const QString argument = takeArgument();
                    if (chat && adding && argument != QLatin1String("*"))
                        chat->setPassword(argument);
                    else if (chat && !adding)
                        chat->setPassword(QString());
                }
                break;
            case 'l':
                if (target.channelTarget) {
                    const QString argument = adding ? takeArgument() : QString();
                    if (chat) {
                        chat->setValueForAttribute(adding ? QVariant(argument) : QVariant(), 1);
                        chat->setValueForMode(adding, l);
                    }
                } else if (target.ownTarget) {
                    setUserMode(target.connection, adding, l);
                }
                break;
            case 'e': case 'I':
                // Nothing is stored; the mask is passed over so that the next letter gets its own
                // argument.
                takeArgument();
                break;
            case 'f': case 'j':
                // The next word belongs to this letter only if it contains a colon: "3:5" is
                // passed over, "anna" is left for the following letter.
                if (next < words.size() && words.at(next).contains(QLatin1Char(':')))
                    ++next;
                if (chat)
                    chat->setValueForMode(adding, l);
                break;
            case 'i': case 's': case 'z':
                // The own nickname is tested first, so these letters go to the connection;
                // otherwise they go to the channel, if there is one.
                if (target.ownTarget)
                    setUserMode(target.connection, adding, l);
                else if (chat)
                    chat->setValueForMode(adding, l);
                break;
            case 'w': case 'x':
                if (target.ownTarget)
                    setUserMode(target.connection, adding, l);
                break;
            case 'O':
                if (chat && chat->isChannel())
                    chat->setValueForMode(adding, l);
                else if (target.ownTarget)
                    setUserMode(target.connection, adding, l);
                break;
            default:
                if (chat)
                    chat->setValueForMode(adding, l);
                break;
            }
        } catch (const std::exception &error) {
            qCWarning(lcIncomingMode, "%s", error.what());
        }
    }
}

// ---- the mode, topic and channel-information lines ------------------------------------------

namespace {

// Empty means the system clock; nowSeconds() is used then.
std::function<double()> &topicClock()
{
    static std::function<double()> clock;
    return clock;
}

double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

} // namespace

TQChannel *TQIncomingMode::modeChat() const { return qobject_cast<TQChannel *>(channel()); }

void TQIncomingMode::updateModel()
{
    ZVAbstractConnection *c = connection();
    const QString target = text(MsgChat);
    TQIncomingModes::Target t;
    t.chat = modeChat();
    t.connection = c;
    t.channelTarget = IRCStringExtensions::isChannelName(target);
    t.ownTarget = c && target == c->nickname();
    t.banner = text(MsgNickname);
    t.nowSeconds = nowSeconds();
    TQModeTable table;
    // The cast gives null for another kind of connection or for none. The table then stays empty
    // and the fixed letters apply.
    if (auto *irc = dynamic_cast<IRCObjectCore *>(c))
        table = TQModeTable::fromIsupport(irc->isupport());
    // Modes of a target that is neither a known channel nor our own nickname are not applied, but
    // the line still gets its base update.
    if (t.chat || t.ownTarget)
        TQIncomingModes::apply(t, getDescription(), table);
    TQIncomingLine::updateModel();
}

QStringList TQIncomingModeChange::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat"),
            QStringLiteral("msgDescription")};
}

int TQIncomingModeChange::destination() { return IRCStringExtensions::isChannelName(text(MsgChat)) ? 7 : 4; }

// A line without a known person, or without a rule controller, stays visible.
bool TQIncomingModeChange::isVisible()
{
    ZVAbstractRuleController *rules = ZVAbstractRuleController::existingInstance();
    return !person() || !rules || !rules->shouldIgnoreOtherMessagesFromPerson(person());
}

QString TQIncomingModeChange::plainDescriptionBody()
{
    return QStringLiteral("%1 sets mode %2").arg(getNick(), getDescription());
}

QStringList TQIncomingModeReply::getParameters() { return {QStringLiteral("msgChat"), QStringLiteral("msgDescription")}; }

bool TQIncomingModeReply::isVisible()
{
    ZVAbstractRuleController *rules = ZVAbstractRuleController::existingInstance();
    return !person() || !rules || !rules->shouldIgnoreOtherMessagesFromPerson(person());
}

// The reply states the channel's present modes, so old values are cleared first and then filled
// again by the mode pass. Clearing afterwards would wipe the limit just read.
void TQIncomingModeReply::updateModel()
{
    TQChannel *chat = modeChat();
    // Only the first word is searched, so a "k" inside an argument is not taken for the key mode.
    const QString letters = getDescription().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const bool keyed = letters.contains(QLatin1Char('k'));
    if (chat) {
        chat->setValueForAttribute(QVariant(), 5);
        chat->setValueForAttribute(QVariant(), 1);
        // No k among the letters means the channel has no key, so the one we knew is dropped.
        if (!keyed)
            chat->setPassword(QString());
    }
    TQIncomingMode::updateModel();
    // A key the reply hides ("+k *") keeps the one we know, and its letter.
    if (chat && keyed)
        chat->setValueForMode(true, QStringLiteral("k"));
}

TQChannel *TQIncomingTopic::topicChat() const { return qobject_cast<TQChannel *>(channel()); }

// Not a plain getter: it replaces the entry with the clear text, or echoes a notice in the channel
// when decryption fails. Call it once per line and keep the result, because a second call would
// hand clear text to the decryption.
QString TQIncomingTopic::getTopic()
{
    TQChannel *chat = topicChat();
    ZVFishSeam *fish = ZVFishSeam::shared();
    if (chat && fish->shouldEncrypt(chat) && hasEntry(MsgDescription)) {
        const QString clear = fish->decrypt(chat, text(MsgDescription));
        if (!clear.isEmpty()) {
            setEntry(MsgDescription, clear);
            return clear;
        }
        chat->echo(QStringLiteral("The topic for %1 was set in clear.").arg(chat->name()));
        return text(MsgDescription);
    }
    // Without encryption the colour codes are removed from the result, while the entry keeps them.
    return ZVColorUtilities::strippedString(text(MsgDescription));
}

QStringList TQIncomingTopicReply::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgChat"), QStringLiteral("msgDescription")};
}

void TQIncomingTopicReply::updateModel()
{
    if (TQChannel *chat = topicChat()) {
        const QString topic = getTopic();
        chat->setValueForAttribute(topic, 2);
        // The flag is only read here. The details reply clears it, so one setting can quiet both
        // lines.
        if (!chat->hideTopicReply())
            chat->echo(QStringLiteral("Topic is \"%1\"").arg(topic));
    }
    TQIncomingLine::updateModel();
}

// The topic is shown once, by the echo above.
bool TQIncomingTopicReply::isVisible() { return false; }

QStringList TQIncomingTopicDetailsReply::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgChat"), QStringLiteral("msgNickname"),
            QStringLiteral("msgExtra")};
}

void TQIncomingTopicDetailsReply::updateModel()
{
    // getDate() works from the seconds in MsgExtra, so it has to be called before that entry is
    // cleared below.
    const QString when = getDate();
    setEntry(MsgDescription, when);
    // The seconds are read: the line shows the setter and the date alone.
    setEntry(MsgExtra, QVariant());
    if (TQChannel *chat = topicChat()) {
        chat->setValueForAttribute(when, 4);
        chat->setValueForAttribute(text(MsgNickname), 3);
    }
    TQIncomingLine::updateModel();
}

bool TQIncomingTopicDetailsReply::isVisible()
{
    TQChannel *chat = topicChat();
    // Without a channel object there is no flag to ask, and the line is shown.
    if (!chat)
        return true;
    // Read before the reset; the other way round the line would not be hidden at all.
    const bool hidden = chat->hideTopicReply();
    chat->setHideTopicReply(false); // hides the next reply only
    return !hidden;
}

QStringList TQIncomingTopicChange::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat"),
            QStringLiteral("msgDescription")};
}

// An empty function brings the system clock back.
void TQIncomingTopicChange::setClock(std::function<double()> clock) { topicClock() = std::move(clock); }

void TQIncomingTopicChange::updateModel()
{
    if (TQChannel *chat = topicChat()) {
        // Fills the same attributes as the two topic replies: 2 for the topic, 3 for the setter
        // and 4 for the date.
        chat->setValueForAttribute(getTopic(), 2);
        chat->setValueForAttribute(getNick(), 3);
        // The time as text, like the details reply gives it.
        const double now = topicClock() ? topicClock()() : nowSeconds();
        // MsgExtra is borrowed, because getDate() reads its seconds there. What it held is put
        // back afterwards.
        const QString saved = text(MsgExtra);
        // The fraction is cut off, so 1000.9 is written as "1000".
        setEntry(MsgExtra, QString::number(qint64(now)));
        chat->setValueForAttribute(getDate(), 4);
        // An entry that was empty goes back to a null value and not to an empty string.
        setEntry(MsgExtra, saved.isEmpty() ? QVariant() : QVariant(saved));
    }
    TQIncomingLine::updateModel();
}

QString TQIncomingTopicChange::plainDescriptionBody()
{
    return QStringLiteral("%1 changed the topic to %2").arg(getNick(), getDescription());
}

QStringList TQIncomingChanInfo::getParameters() { return {QStringLiteral("msgChat"), QStringLiteral("msgExtra")}; }

void TQIncomingChanInfo::updateModel()
{
    // The date comes from MsgExtra, which this line's second parameter fills, and goes into
    // attribute 0. An unknown channel is passed over.
    if (auto *chat = qobject_cast<TQChannel *>(channel()))
        chat->setValueForAttribute(getDate(), 0);
    TQIncomingLine::updateModel();
}
