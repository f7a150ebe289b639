/*
 * Runs a chat: joining and leaving, members, modes, bans, lines, logs, autoexec and the archive.
 * Much of it hangs on self-observation: a setter announces a change and observeChange() reacts, so
 * setting a value can send requests or change the status. Names gathered by handleNamesReply()
 * become members in validateNames(), which leads to status Joined and a mode request;
 * joinCompleted starts the autoexec list. Lines enter through addOwnedLines(), whose insertion
 * into `content` brings didAddLines() and the logging. Whatever a method leaves pending must also
 * be ended in nilify().
 */
#include "agent/engine/chats/TQChannel.h"

#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/protocol/IRCObjectCore.h"
#include "agent/engine/lines/TQLine.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/fish/ZVFishSeam.h"
#include "agent/engine/people/ZVOnlineIdentity.h"
#include "agent/engine/people/ZVPerson.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/directory/ZVHighlight.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/model/logs/RBLogStore.h"
#include "core/utilities/system/RBHeap.h"
#include "core/utilities/text/ZVMaskUtilities.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <climits>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcAgentChannel, "zerovan.agent.channel")

ZV_CODING_CLASS(TQChannel);

namespace {

const QString kStatus = QStringLiteral("status");
const QString kContent = QStringLiteral("content");

// The keys the chat observes on itself; a setting of each crosses to the twin.
const QStringList &observedKeyPaths()
{
    static const QStringList paths = {
        QStringLiteral("advancedSettings"),   QStringLiteral("advancedSettings.blowfishEnabled"),
        QStringLiteral("advancedSettings.blowfishKey"), QStringLiteral("name"),
        QStringLiteral("status"),             QStringLiteral("banlist"),
        QStringLiteral("didValidateNames"),   QStringLiteral("joinCompleted"),
        QStringLiteral("password"),           QStringLiteral("history"),
        QStringLiteral("content"),            QStringLiteral("attributes"),
        QStringLiteral("index"),              QStringLiteral("starOccurences"),
        QStringLiteral("highlightOccurences"),
    };
    return paths;
}

// Paths outside this list also carry the old value. observeChange() needs it for "status" and
// "didValidateNames", to tell the direction of the change, and for the two occurrence lists, to
// know what was removed; none of these may move into the list.
int observationOptions(const QString &path)
{
    static const QStringList newOnly = {QStringLiteral("advancedSettings.blowfishEnabled"),
                                        QStringLiteral("advancedSettings.blowfishKey"),
                                        QStringLiteral("name"),
                                        QStringLiteral("joinCompleted"),
                                        QStringLiteral("password"),
                                        QStringLiteral("history"),
                                        QStringLiteral("attributes"),
                                        QStringLiteral("index")};
    return newOnly.contains(path) ? SDKVO::New : (SDKVO::New | SDKVO::Old);
}

ZVAbstractPerson *defaultPerson(const QString &nickname, ZVAbstractChannel *chat)
{
    auto *person = new ZVPerson();
    person->initWithNicknameOnChannel(nickname, chat);
    return person;
}

// One factory for all chats, empty until setPersonFactory() is called; while it is empty,
// defaultPerson() is used instead. Being a local static, it exists on first use whatever the order
// of static initialisation.
TQChannel::PersonFactory &personFactory()
{
    static TQChannel::PersonFactory factory;
    return factory;
}

// Null for a null connection as well as for one that is not an IRCObjectCore, so callers test the
// result and then simply send nothing.
IRCObjectCore *protocolOf(ZVAbstractConnection *connection) { return dynamic_cast<IRCObjectCore *>(connection); }

// A truth value of a record ("msgNoisy", "msgOutgoing" ...), stored as a
// number or a boolean.
bool recordFlag(const QVariantMap &record, const QString &key) { return record.value(key).toInt() == 1 || record.value(key).toBool(); }

// An own line that carries a secret ("/msg NickServ IDENTIFY pw", "identify
// pw" typed in the query with NickServ, PASS, OPER...) is kept with the
// secret masked, the way the input line keeps such lines out of its
// history: the chat's lines are what the logs and the saved lines hold.
void maskSecret(QVariantMap &record, const QString &chatName)
{
    static const QString rawKey = QStringLiteral("msgRaw"), descriptionKey = QStringLiteral("msgDescription");
    // The raw line is tried first. If it shows no secret, the description is tested as if it had
    // been sent with a command: "identify pw" in the chat NickServ is checked as "MSG NickServ
    // identify pw".
    QString secret = IRCStringExtensions::secretOfLine(record.value(rawKey).toString());
    if (secret.isEmpty()) {
        const QString text = record.value(descriptionKey).toString();
        if (!text.isEmpty() && !chatName.isEmpty())
            secret = IRCStringExtensions::secretOfLine(QStringLiteral("MSG %1 %2").arg(chatName, text));
    }
    // A line end or blank left on the secret would keep it from matching in fields that hold the
    // text without it.
    while (secret.endsWith(QLatin1Char('\n')) || secret.endsWith(QLatin1Char('\r')) || secret.endsWith(QLatin1Char(' ')))
        secret.chop(1);
    if (secret.isEmpty())
        return;
    // A secret with characters that escapedString() changes looks different in escaped fields, so
    // both forms are searched for.
    const QString forms[] = {secret, IRCStringExtensions::escapedString(secret)};
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            continue;
        QString value = it.value().toString();
        bool changed = false;
        for (const QString &form : forms) {
            // Only where a word begins: the secret ends the line's text.
            for (qsizetype at = value.indexOf(form); at >= 0; at = value.indexOf(form, at + 1)) {
                // With the secret "pw", the one in "IDENTIFY pw" is replaced, while the same
                // letters inside "hpwd" stay. 0xA0 is the no-break space, which can stand for a
                // blank in display text.
                const QChar before = at > 0 ? value.at(at - 1) : QChar();
                if (before != QLatin1Char(' ') && before != QLatin1Char(':') && before != QChar(0xA0))
                    continue;
                value.replace(at, form.size(), IRCStringExtensions::SecretMask);
                changed = true;
            }
        }
        if (changed)
            it.value() = value;
    }
}

// Zero means that the character is no privilege prefix; nicknameStart() relies on that to find
// where the nickname begins.
int levelOfPrefix(QChar c)
{
    switch (c.unicode()) {
    case '+': return 1;
    case '%': return 2;
    case '@': return 3;
    case '&': return 4;
    case '!': return 5;
    case '~': return 6;
    case '*': return 7;
    default: return 0;
    }
}

// A value of another type, such as an absent archive key, counts as an empty list.
QVariantList entriesOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

} // namespace

// The settings are set before the observations start, so these defaults do not reach
// observeChange(). During this constructor the object is still a plain TQChannel, so a subclass
// that wants other defaults has to adjust them in its own constructor.
TQChannel::TQChannel(QObject *parent) : ZVAbstractChannel(parent)
{
    // A chat read from an archive takes the stored settings (initWithCoder).
    if (!isAwakingFromCoder())
        setAdvancedSettings(ZVAdvancedSettings::advancedSettingsForObject(this));
    registerObservations();
}

TQChannel::~TQChannel()
{
    if (m_rejoinTimer)
        delete m_rejoinTimer.data();
    // The observations must end while the object is still a TQChannel, because their handler casts
    // to that class without a check.
    detachClassObservations();
    removeAllObservations();
    m_observed = false;
}

// The self-observations, shared by every chat.
const RBClassObservations &TQChannel::sharedObservations()
{
    // Built once and attached to each chat, which is why the handler gets the chat as an argument
    // instead of capturing one. The static_cast holds because registerObservations() attaches this
    // table to TQChannel objects only.
    static const RBClassObservations observations = [] {
        RBClassObservations made;
        for (const QString &path : observedKeyPaths()) {
            made.add(path, observationOptions(path), [](RBObservable *chat, const QString &key, const RBChange &change) {
                static_cast<TQChannel *>(chat)->observeChange(key, change);
            });
        }
        return made;
    }();
    return observations;
}

void TQChannel::registerObservations()
{
    if (m_observed)
        return;
    m_observed = true;
    attachClassObservations(sharedObservations());
}

void TQChannel::initWithName(const QString &name, const QString &password, ZVAbstractConnection *connection)
{
    setConnection(connection);
    // Only the first word is taken, with leading blanks skipped: " #qt extra" gives "#qt".
    setName(name.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty));
    setPassword(password);
    // Indexes count from 0, so on a connection with three channels the new chat gets 3. This works
    // as long as the chat is not yet in the connection's list.
    setIndex(connection ? quint64(connection->channels().size()) : 0);
}

TQChannel *TQChannel::channelWithName(const QString &name, const QString &password, ZVAbstractConnection *connection)
{
    auto *channel = new TQChannel();
    channel->initWithName(name, password, connection);
    return channel;
}

bool TQChannel::isEqual(const ZVAbstractChannel *other) const
{
    // The exact class has to match, so a query and a channel of the same name are different. The
    // names are compared with regard to case.
    if (!other || other->metaObject() != metaObject())
        return false;
    return other->name() == name() && other->connection() == connection();
}

// --- joining ---------------------------------------------------------------------------------

void TQChannel::joinNow()
{
    ZVAbstractConnection *c = connection();
    if (!c)
        return;
    if (IRCObjectCore *irc = protocolOf(c)) {
        // A failed join is only logged, so that the connect() below still happens on a connection
        // that is down.
        try {
            irc->joinChannel(name(), password());
        } catch (const IRCException &error) {
            qCWarning(lcAgentChannel) << "Join failed:" << error.reason();
        }
    }
    if (c->status() == ZVStatusDisconnected)
        c->connect();
}

void TQChannel::join() { joinNow(); }

void TQChannel::part()
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    partWithMessage(agent ? agent->messageForPart() : QString());
}

void TQChannel::partWithMessage(const QString &message)
{
    if (IRCObjectCore *irc = protocolOf(connection())) {
        try {
            irc->partChannel(name(), message);
        } catch (const IRCException &error) {
            qCWarning(lcAgentChannel) << "Part failed:" << error.reason();
        }
    }
}

void TQChannel::cycle() { cycleWithMessage(QStringLiteral("Boing!")); }

void TQChannel::cycleWithMessage(const QString &message)
{
    // The join is sent without waiting for the part to be confirmed; it relies on the server
    // handling commands in the order they arrive.
    partWithMessage(message);
    join();
}

void TQChannel::rejoinAfterDemote(QTimer *timer)
{
    // Runs on each tick of the rejoin timer. wasKicked() has already counted its own try as the
    // first, so with a cap of 5 the timer would add four more and give up on the tick after those.
    const bool goOn = status() == ZVStatusJoining && m_rejoinTries < RejoinTryCap;
    if (goOn) {
        ++m_rejoinTries;
        join();
        return;
    }
    // Reached either because the tries ran out or because the status is no longer Joining; in the
    // second case the status is left alone and only the timer ends.
    if (status() == ZVStatusJoining)
        setStatus(ZVStatusParted); // gave up
    if (timer) {
        // deleteLater() and not delete, since this runs inside the timer's own timeout signal.
        timer->stop();
        timer->deleteLater();
    }
    m_rejoinTimer.clear();
}

void TQChannel::wasKicked()
{
    clearActivity();
    ZVAbstractAdvancedSettings *settings = advancedSettings();
    if (!settings || !settings->autoRejoin()) {
        setStatus(ZVStatusParted);
        return;
    }
    // Set before join(), because rejoinAfterDemote() takes a status still at Joining as the sign
    // that no try has succeeded.
    setStatus(ZVStatusJoining);
    if (m_rejoinTimer)
        m_rejoinTimer->deleteLater();
    // The join() that follows is the first try, and a further kick starts the count anew.
    m_rejoinTries = 1;
    join();
    auto *timer = new QTimer(this);
    timer->setInterval(RejoinIntervalMs);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] { rejoinAfterDemote(timer); });
    m_rejoinTimer = timer;
    timer->start();
}

void TQChannel::joinRefused()
{
    // Ends the retries at once, not at the next tick. Only a chat that is still joining becomes
    // parted; a refusal that arrives in another status changes nothing there.
    if (m_rejoinTimer) {
        m_rejoinTimer->stop();
        m_rejoinTimer->deleteLater();
        m_rejoinTimer.clear();
    }
    if (status() == ZVStatusJoining)
        setStatus(ZVStatusParted);
}

// --- members -------------------------------------------------------------------------------

void TQChannel::requestNamesIfNeeded()
{
    ZVAbstractConnection *c = connection();
    if (!c)
        return;
    // Asks only while nothing has come in: entries in m_tempUsers show a reply under way, and
    // users() a finished one. In either of those cases the connection is marked instead.
    if (m_tempUsers.isEmpty() && users().isEmpty()) {
        if (IRCObjectCore *irc = protocolOf(c)) {
            try {
                irc->requestNamesOnChannel(name());
            } catch (const IRCException &error) {
                qCWarning(lcAgentChannel) << "NAMES failed:" << error.reason();
            }
        }
    } else {
        c->setProperty("requestsNamesAutomatically", true);
    }
}

void TQChannel::handleNamesReply(const QString &text)
{
    // A reply may span several lines, so the entries pile up until validateNames() turns them into
    // members. After that, further replies are ignored and cannot disturb the list.
    if (didValidateNames())
        return;
    const QStringList entries = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    m_tempUsers.append(entries);
}

// Where the nickname of a NAMES entry starts, past its privilege prefixes.
static qsizetype nicknameStart(QStringView entry, QStringView prefixes)
{
    // A symbol must be known to levelOfPrefix() and, if the server named its prefixes, be among
    // those. With "@+" the entry "@+bob" starts at 2, while "~bob" starts at 0 and keeps its tilde
    // as part of the nickname.
    qsizetype i = 0;
    while (i < entry.size() && (prefixes.isEmpty() || prefixes.contains(entry.at(i))) && levelOfPrefix(entry.at(i)))
        ++i;
    return i;
}

QVariantList TQChannel::privilegesFromNamesEntry(QStringView entry, QString *nickname, QStringView prefixes)
{
    // "@+bob" gives the levels 3 and 1, in the order of the symbols, and the nickname "bob".
    // `nickname` may be null when only the levels are wanted.
    const qsizetype start = nicknameStart(entry, prefixes);
    QVariantList levels;
    levels.reserve(start);
    for (qsizetype i = 0; i < start; ++i)
        levels.append(levelOfPrefix(entry.at(i)));
    if (nickname)
        *nickname = entry.mid(start).toString();
    return levels;
}

QVariantList TQChannel::privilegesFromWhoFlags(QStringView flags)
{
    QVariantList levels;
    // The result follows the order of this list and not that of the flags, so "H+@" gives 3 and
    // then 1. Letters such as H are passed over.
    for (const char c : {'*', '~', '!', '&', '@', '%', '+'}) {
        if (flags.contains(QLatin1Char(c)))
            levels.append(levelOfPrefix(QLatin1Char(c)));
    }
    return levels;
}

// The PREFIX symbols of the server's 005 reply ("(ov)@+" gives "@+"), or
// empty when it sent none.
static QString prefixSymbols(ZVAbstractConnection *connection)
{
    IRCObjectCore *irc = protocolOf(connection);
    if (!irc)
        return {};
    const QString prefix = irc->isupport().value(QStringLiteral("PREFIX"));
    const qsizetype close = prefix.indexOf(QLatin1Char(')'));
    return close >= 0 ? prefix.mid(close + 1) : QString();
}

void TQChannel::validateNames()
{
    // Once the names are valid, a further call keeps the members and only puts the status back to
    // Joined.
    if (didValidateNames()) {
        setStatus(ZVStatusJoined);
        return;
    }
    const QString symbols = prefixSymbols(connection());
    // The sort keys first, the persons after, in sorted order: made in one
    // run each, the keys free whole runs of memory when they go instead of
    // leaving gaps among the members' own texts.
    struct Key
    {
        QString folded; // the sort key: case-insensitive order by nickname
        qsizetype entry;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(m_tempUsers.size()));
    for (qsizetype i = 0; i < m_tempUsers.size(); ++i) {
        const QString &entry = m_tempUsers.at(i);
        const qsizetype start = nicknameStart(entry, symbols);
        // An entry made of prefixes alone has no nickname and would yield a nameless person.
        if (start < entry.size())
            keys.push_back({entry.sliced(start).toCaseFolded(), i});
    }
    // Stable, so nicknames that differ only in case keep the order the server sent them in.
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.folded < b.folded; });
    std::vector<ZVAbstractPerson *> made;
    made.reserve(keys.size());
    QString nickname;
    for (const Key &key : keys) {
        const QVariantList levels = privilegesFromNamesEntry(m_tempUsers.at(key.entry), &nickname, symbols);
        ZVAbstractPerson *person = personFactory() ? personFactory()(nickname, this) : defaultPerson(nickname, this);
        if (!person)
            continue;
        // A person nobody observes yet: its levels are set without notices
        // (the member list is announced as a whole below).
        if (ZVAbstractIdentity *identity = person->identity(); identity && !levels.isEmpty()) {
            if (auto *online = qobject_cast<ZVOnlineIdentity *>(identity))
                online->quietlySetPrivileges(levels);
            else
                identity->setPrivileges(levels);
        }
        made.push_back(person);
    }
    keys.clear();
    keys.shrink_to_fit();
    // A large list makes and drops many objects on its way (the entries,
    // the sort, the snapshot of the members sent to the front end).
    RBHeap::itemsTaken(int(qMin<qsizetype>(m_tempUsers.size(), INT_MAX)));
    // clear() would keep the list's storage, a slot per member, for good.
    m_tempUsers = QStringList();
    // With no usable entry didValidateNames stays false, so a later NAMES reply can still fill the
    // list.
    if (made.empty())
        return;
    QList<ZVAbstractPerson *> persons(made.cbegin(), made.cend());
    // The members must be in place before the flag is set: its change handler compares
    // users().size() with the WHO limit and would otherwise see an empty channel.
    setUsers(persons);
    setDidValidateNames(true);
}

void TQChannel::addTempWho(const QStringList &row) { m_tempWho.append(row); }

void TQChannel::endOfWho()
{
    ZVAbstractConnection *c = connection();
    for (const QStringList &row : std::as_const(m_tempWho)) {
        // Rows are read by position: 1 username, 2 hostname, 4 nickname, 5 flags, 6 hop count and
        // real name. A shorter row lacks something read below and is skipped.
        if (row.size() < 7)
            continue;
        const QString nickname = ZVMaskUtilities::maskToNick(row.at(4));
        const QString flags = row.at(5);
        // Only the text after the first blank is the real name: "3 Some Name" gives "Some Name",
        // and a value without a blank gives an empty one.
        const qsizetype blank = row.at(6).indexOf(QLatin1Char(' '));
        const QString realname = blank >= 0 ? row.at(6).mid(blank + 1) : QString();
        // H marks a user who is present; flags without it are taken as away.
        const qint16 presence = flags.contains(QLatin1Char('H')) ? ZVAbstractIdentity::StatusAvailable
                                                                 : ZVAbstractIdentity::StatusAway;
        if (c) {
            // Hostname, username, real name and presence belong to the user and so go to each
            // person of that nickname on the connection. The privileges hold for this chat alone
            // and are set only on its own member below.
            for (ZVAbstractPerson *person : c->personsWithName(nickname)) {
                if (ZVAbstractIdentity *identity = person->identity()) {
                    identity->setHostname(row.at(2));
                    identity->setUsername(row.at(1));
                    identity->setRealname(realname);
                    identity->setStatus(presence);
                }
            }
        }
        if (ZVAbstractPerson *member = personWithName(nickname)) {
            if (ZVAbstractIdentity *identity = member->identity()) {
                identity->setPrivileges(privilegesFromWhoFlags(flags));
                // Without a connection the loop above did not run, so the member gets the
                // remaining fields here.
                if (!c) {
                    identity->setHostname(row.at(2));
                    identity->setUsername(row.at(1));
                    identity->setRealname(realname);
                    identity->setStatus(presence);
                }
            }
        }
    }
    m_tempWho.clear();
}

void TQChannel::endOfBans()
{
    // No value changed: the notice alone makes observers read the list again.
    ensureKeyHooks();
    Q_EMIT banlistChanged();
}

ZVAbstractPerson *TQChannel::addPersonWithName(const QString &nickname)
{
    ZVAbstractPerson *person = makePerson(nickname);
    addPerson(person);
    return person;
}

ZVAbstractPerson *TQChannel::addPersonWithName(const QString &nickname, const QString &username,
                                              const QString &hostname)
{
    ZVAbstractPerson *person = makePerson(nickname);
    // The identity is filled in before the person joins the list, so whoever watches the list
    // finds the username and hostname already there.
    if (ZVAbstractIdentity *identity = person ? person->identity() : nullptr) {
        identity->setUsername(username);
        identity->setHostname(hostname);
    }
    addPerson(person);
    return person;
}

ZVAbstractPerson *TQChannel::makePerson(const QString &nickname)
{
    // Throwing here makes both addPersonWithName() overloads stop before the member list is
    // touched.
    if (nickname.isEmpty())
        throw ZVIPCException::assertion(QStringLiteral("Cannot add person with nil nick"));
    return personFactory() ? personFactory()(nickname, this) : defaultPerson(nickname, this);
}

void TQChannel::removePersonWithName(const QString &nickname)
{
    if (ZVAbstractPerson *person = personWithName(nickname))
        removePerson(person);
}

// Affects persons made from now on, in all chats; an empty factory brings back defaultPerson().
void TQChannel::setPersonFactory(PersonFactory factory) { personFactory() = std::move(factory); }

void TQChannel::registerChatClasses()
{
    ZVChannelMaker::setChannelClass([](const QString &name, const QString &password, ZVAbstractConnection *connection) {
        return static_cast<ZVAbstractChannel *>(TQChannel::channelWithName(name, password, connection));
    });
    ZVChannelMaker::setQueryClass([](const QString &nickname, ZVAbstractConnection *connection) {
        return static_cast<ZVAbstractChannel *>(TQQuery::queryWithName(nickname, connection));
    });
    ZVChannelMaker::setConsoleClass([](ZVAbstractConnection *connection) {
        return static_cast<ZVAbstractChannel *>(AGConsole::consoleWithConnection(connection));
    });
}

// --- attributes and modes ---------------------------------------------------------------------

void TQChannel::setValueForAttribute(const QVariant &value, int attribute)
{
    // Works on a copy and sets the whole map back, so that a change goes through the setter. An
    // invalid value removes the entry instead of storing an empty one.
    QVariantMap values = attributes();
    const QString key = QString::number(attribute);
    if (value.isValid())
        values.insert(key, value);
    else
        values.remove(key);
    setAttributes(values);
}

QVariant TQChannel::valueForAttribute(int attribute) const { return attributes().value(QString::number(attribute)); }

// Attribute 5 is where setValueForMode() stores the mode letters; when it is absent the list is
// empty.
QStringList TQChannel::modeLetters() const { return valueForAttribute(5).toStringList(); }

void TQChannel::setValueForMode(bool on, const QString &letter)
{
    if (letter.isEmpty())
        return;
    QStringList letters = modeLetters();
    const bool present = letters.contains(letter);
    // Nothing to do when the letter is already as wanted; this also keeps a letter from standing
    // in the list twice.
    if (on == present)
        return;
    if (on) {
        letters.append(letter);
        // Sorted without regard to case, and stable, so "n" added to a list holding "N" comes
        // after it.
        std::stable_sort(letters.begin(), letters.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
    } else {
        letters.removeAll(letter);
    }
    setValueForAttribute(letters, 5);
}

// --- lines ---------------------------------------------------------------------------------

void TQChannel::addLines(const QVariantList &lines)
{
    addOwnedLines(lines);
}

void TQChannel::addOwnedLines(QVariantList lines)
{
    if (lines.isEmpty())
        return;
    if (isClear())
        setIsClear(false);
    const QString outgoingKey = QStringLiteral("msgOutgoing");
    const QString displayedKey = QStringLiteral("displayed");
    // The stored records carry whether the chat was on screen when they came.
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    const bool displayed = agent && agent->displayedChannels().contains(this);
    for (QVariant &line : lines) {
        // A record only this batch holds takes the mark in place; a shared
        // one (a line shown in several chats) is copied as before.
        if (line.typeId() == QMetaType::QVariantMap) {
            auto &record = *static_cast<QVariantMap *>(line.data());
            // Own lines do not count as received. Their secrets have to be masked at this point,
            // because the insertion below passes the records on to the twin and the log.
            if (!recordFlag(record, outgoingKey))
                ++m_receivedMessageCount;
            else
                maskSecret(record, name());
            record.insert(displayedKey, displayed);
        } else {
            QVariantMap record = line.toMap();
            if (!recordFlag(record, outgoingKey))
                ++m_receivedMessageCount;
            else
                maskSecret(record, name());
            record.insert(displayedKey, displayed);
            line = record;
        }
    }
    // Counts only the lines already present, before the batch is added. Were the cap 100, a chat
    // with 103 lines would lose its 3 oldest and then take the whole batch, so `content` can
    // exceed the cap until the next batch.
    const int count = countOfContent();
    if (count > LiveLineCap)
        removeContentAtIndexes(RBIndexSet::range(0, quint64(count - LiveLineCap)));
    // The count is read again because the trimming may have changed it. This insertion sets off
    // observeChange(), and so didAddLines() and the logging; the removal above does not.
    insertContentAtIndexes(lines, RBIndexSet::range(quint64(countOfContent()), quint64(lines.size())));
}

void TQChannel::didAddLines(const QVariantList &lines)
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    const bool displayed = agent && agent->displayedChannels().contains(this);
    // Lines stored by addLines already say so: copy a record only when the
    // mark differs (a busy channel sends thousands of records a second).
    const QString displayedKey = QStringLiteral("displayed");
    // Read in place: the list is copied (and each record with it) only for a
    // record whose mark must change.
    auto markedRight = [&](const QVariant &line) {
        // The mark must be there, be a real boolean and agree with the present state; anything
        // else makes the record due for a corrected copy.
        if (line.typeId() != QMetaType::QVariantMap)
            return false;
        const auto &record = *static_cast<const QVariantMap *>(line.constData());
        const auto mark = record.constFind(displayedKey);
        return mark != record.cend() && mark->typeId() == QMetaType::Bool && mark->toBool() == displayed;
    };
    // Shares its storage with `lines` until the first write, so a batch whose marks are all right
    // is not copied. The loop starts at the first wrong record, as those before it have passed the
    // test.
    QVariantList marked = lines;
    const auto wrong = std::find_if_not(lines.cbegin(), lines.cend(), markedRight);
    for (qsizetype i = wrong - lines.cbegin(); i < marked.size(); ++i) {
        if (markedRight(std::as_const(marked).at(i)))
            continue;
        QVariantMap record = std::as_const(marked).at(i).toMap();
        record.insert(displayedKey, displayed);
        marked[i] = record;
    }
    if (agent && agent->isAttached()) {
        if (ZVIPCProxy *twin = counterpart())
            twin->call("didAddLines:", {QVariant(marked)}); // one argument: the list
        // With the front end active and the chat on screen, the lines are seen as they come and do
        // not add to the unread counts.
        if (agent->isActive() && displayed)
            return;
    }
    quint64 noisy = 0;
    quint64 highlighted = 0;
    for (const QVariant &line : std::as_const(marked)) {
        const QVariantMap record = line.toMap();
        if (recordFlag(record, QStringLiteral("msgNoisy")))
            ++noisy;
        if (recordFlag(record, QStringLiteral("msgHighlighted")))
            ++highlighted;
    }
    // Highlights are added only when the batch holds at least one noisy line.
    if (noisy)
        noteUnreadLinesDidAppear(noisy, highlighted);
}

void TQChannel::noteUnreadLinesDidAppear(quint64 lines, quint64 highlights)
{
    // The base class's getters are named on purpose: a subclass may override them, as AGConsole
    // does to return 0, and the sum has to start from the stored count.
    setUnreadLines(ZVAbstractChannel::unreadLines() + lines);
    setUnreadHighlights(ZVAbstractChannel::unreadHighlights() + highlights);
}

void TQChannel::echo(const QString &text)
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (!agent)
        return;
    QObject *line = agent->processLineOfKind(QStringLiteral("IncomingRaw"), {text, text}, connection());
    if (!line)
        return;
    // The record is asked for in three ways: directly from a TQLine, through an invokable method
    // of another object, and last through a property. If all of them give nothing, no line is
    // added.
    QVariantMap record;
    if (auto *made = qobject_cast<TQLine *>(line))
        record = made->displayDictionary();
    else if (!QMetaObject::invokeMethod(line, "displayDictionary", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, record)))
        record = line->property("displayDictionary").toMap();
    if (!record.isEmpty())
        addLines({record});
}

QString TQChannel::rawMessageWithContent(const QString &text) const
{
    QString flat = text;
    // IRC ends a command at a line break, so one left in the text would cut the message short and
    // make the rest a command of its own.
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("MSG %1 %2").arg(name(), flat);
}

QString TQChannel::rawActionWithContent(const QString &text) const
{
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("ME %1 %2").arg(name(), flat);
}

void TQChannel::historify()
{
    QVariantList past = history();
    const QVariantList live = content();
    const qsizetype h = past.size();
    const qsizetype c = live.size();
    // Keeps the newest HistoryCap lines. Were the cap 100, 70 old and 50 live lines would lose the
    // 20 oldest, and with 100 or more live lines none of the old history would remain.
    if (c < HistoryCap) {
        if (h + c >= HistoryCap)
            past.erase(past.begin(), past.begin() + (h + c - HistoryCap));
        past.append(live);
    } else {
        past = live.mid(c - HistoryCap);
    }
    for (QVariant &line : past) {
        QVariantMap record = line.toMap();
        record.insert(QStringLiteral("msgCurrent"), false);
        line = record;
    }
    setHistory(past);
    setContent({});
}

QVariantList TQChannel::linesForHistory() const
{
    // Gives the same capped selection as historify() but leaves the chat and the records as they
    // are, so archiving can run while the chat is in use.
    QVariantList lines = history() + content();
    if (lines.size() > HistoryCap)
        lines = lines.mid(lines.size() - HistoryCap);
    return lines;
}

void TQChannel::restoreLinesAsHistory(const QVariant &lines)
{
    QVariantList past;
    // The older form keeps past and live lines under two keys; they are joined oldest first. Any
    // other type than a list gives an empty history.
    if (lines.typeId() == QMetaType::QVariantMap) {
        const QVariantMap older = lines.toMap();
        past = entriesOf(older.value(QStringLiteral("pastcontent"))) + entriesOf(older.value(QStringLiteral("content")));
    } else {
        past = entriesOf(lines);
    }
    setHistory(past);
    if (!past.isEmpty())
        setIsClear(false);
}

void TQChannel::mark()
{
    if (isInDirectory())
        if (ZVIPCProxy *twin = counterpart())
            twin->call("mark");
}

void TQChannel::clear()
{
    // The lines themselves stay in `content`; only the flag is set and the twin told. The next
    // batch in addOwnedLines() takes the flag back.
    setIsClear(true);
    if (isInDirectory())
        if (ZVIPCProxy *twin = counterpart())
            twin->call("clear");
}

void TQChannel::willTerminate()
{
    historify();
    resetHandle();
    endSession();
}

// --- log slots --------------------------------------------------------------------------------

namespace {
void flushToDisk(QFile *file)
{
    if (!file || !file->isOpen())
        return;
    // In this order: flush() hands Qt's buffer to the system, and fsync() then has the system
    // write it to disk. The other way round the buffered bytes would be missed.
    file->flush();
    ::fsync(file->handle());
}
} // namespace

void TQChannel::setHandle(std::unique_ptr<QFile> handle)
{
    // The assignment below destroys the old file object, so its contents go to disk first.
    if (m_handle && m_handle.get() != handle.get())
        flushToDisk(m_handle.get());
    m_handle = std::move(handle);
}

void TQChannel::resetHandle()
{
    if (!m_handle)
        return;
    flushToDisk(m_handle.get());
    m_handle->close();
    m_handle.reset();
}

void TQChannel::syncHandle()
{
    flushToDisk(m_handle.get());
}

void TQChannel::setSession(const ZVLogSession &session, qint64 lines, const QString &name)
{
    m_session = session;
    m_sessionLines = lines;
    m_sessionName = name;
}

void TQChannel::endSession()
{
    // The slot is emptied before the session ends, so a second call finds a null session and does
    // nothing. That matters because both willTerminate() and nilify() call this.
    const ZVLogSession session = m_session;
    setSession(ZVLogSession());
    // A session whose store is gone (or that was deleted) has nothing to end.
    if (!session.isNull() && session.store() && session.store()->isOpen())
        session.end();
}

// --- autoexec ----------------------------------------------------------------------------------

QList<TQChannel::ScheduledCommand> TQChannel::autoexecSchedule(const QStringList &texts)
{
    QList<ScheduledCommand> out;
    // Counted from the start of the list and not from the previous command. The entries "MSG a
    // hi", "2", "MSG b hi" run at 0 ms and 2100 ms: 100 after the first command plus the 2000
    // asked for.
    int delayMs = 0;
    for (const QString &text : texts) {
        if (text.isEmpty())
            continue;
        bool numeric = false;
        const double seconds = text.trimmed().toDouble(&numeric);
        if (numeric && seconds != 0) {
            // A number is a pause in seconds and not a command; "0.5" adds 500 ms.
            delayMs += int(seconds * 1000);
            continue;
        }
        QString command = IRCStringExtensions::formattedCommand(text);
        // A mode command goes out through RAW, so "mode #qt +m" becomes "RAW mode #qt +m".
        if (command.startsWith(QLatin1String("mode "), Qt::CaseInsensitive))
            command.prepend(QLatin1String("RAW "));
        out.append({delayMs, command});
        delayMs += 100;
    }
    return out;
}

QStringList TQChannel::autoexecTexts() const
{
    QStringList texts;
    // An entry is either a dictionary with its text under "content" or the plain text itself.
    for (const QVariant &entry : autoexec()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            texts.append(entry.toMap().value(QStringLiteral("content")).toString());
        else
            texts.append(entry.toString());
    }
    return texts;
}

void TQChannel::performAutoexec()
{
    for (const ScheduledCommand &step : autoexecSchedule(autoexecTexts())) {
        const QString command = step.command;
        // All steps are scheduled at once as delayed calls of this chat. They go away with it, and
        // nilify() cancels the rest, so the captured `this` stays valid. A step that runs when the
        // connection is gone does nothing.
        ZVDelayedCalls::perform(this, step.delayMs, QStringLiteral("autoexec"), [this, command] { processOutgoingLine(command); });
    }
}

void TQChannel::processOutgoingLine(const QString &line)
{
    if (ZVAbstractConnection *c = connection())
        c->processOutgoingLine(line);
}

// --- bans ----------------------------------------------------------------------------------------

void TQChannel::addBan(ZVAbstractBan *ban)
{
    if (!ban)
        return;
    insertBanlistAtIndexes({QVariant::fromValue(static_cast<QObject *>(ban))}, RBIndexSet(quint64(countOfBanlist())));
}

void TQChannel::removeBan(ZVAbstractBan *ban)
{
    const qsizetype index = ban ? banlist().indexOf(ban) : -1;
    if (index >= 0)
        removeBanlistAtIndexes(RBIndexSet(quint64(index)));
}

ZVAbstractBan *TQChannel::banWithMask(const QString &mask) const
{
    for (ZVAbstractBan *ban : banlist()) {
        if (ban && ban->mask().compare(mask, Qt::CaseInsensitive) == 0)
            return ban;
    }
    return nullptr;
}

// --- wire ---------------------------------------------------------------------------------------------

void TQChannel::setHighlightDictionaries(const QVariantList &dictionaries)
{
    QVariantList words;
    for (const QVariant &entry : dictionaries) {
        auto *word = ZVHighlight::highlightWithDictionary(entry.toMap(), this);
        words.append(QVariant::fromValue(static_cast<QObject *>(word)));
    }
    // highlights() still returns the old words here because the new ones are set last. Only words
    // whose parent is this chat are deleted; others belong to somebody else.
    for (const QVariant &old : highlights()) {
        if (QObject *object = old.value<QObject *>(); object && object->parent() == this)
            object->deleteLater();
    }
    setHighlights(words);
}

QVariantList TQChannel::highlightDictionaries() const
{
    QVariantList out;
    for (const QVariant &entry : highlights()) {
        if (auto *word = qobject_cast<ZVHighlight *>(entry.value<QObject *>()))
            out.append(word->dictionary());
    }
    return out;
}

void TQChannel::setAutoexecDictionaries(const QVariantList &dictionaries) { setAutoexec(dictionaries); }

QVariantList TQChannel::autoexecDictionaries() const { return autoexec(); }

QString TQChannel::replacementKeyForWiring(const QString &key) const { return ZVAbstractChannel::replacementKeyForWiring(key); }

bool TQChannel::announcesKey(const QString &key) const
{
    return ZVAbstractChannel::announcesKey(key) || observedKeyPaths().contains(key);
}

bool TQChannel::shouldPropagateValueChangesForKey(const QString &key) const
{
    // New lines reach the twin through didAddLines(), already marked, so `content` is not
    // propagated a second time as a changed value. The history is held back as well.
    return key != kContent && key != QLatin1String("history") && ZVAbstractChannel::shouldPropagateValueChangesForKey(key);
}

// --- change handler --------------------------------------------------------------------------------

void TQChannel::observeChange(const QString &keyPath, const RBChange &change)
{
    if (keyPath == QLatin1String("advancedSettings.blowfishEnabled") || keyPath == QLatin1String("advancedSettings.blowfishKey"))
        ZVFishSeam::shared()->encryptionSettingDidChange(this);
    if (keyPath == kStatus) {
        // Only a fall from Joined counts. A chat that goes from Joining to Parted has not been in
        // the channel and keeps its activity.
        if (change.oldValue.toInt() == ZVStatusJoined && change.newValue.toInt() < ZVStatusJoined) {
            clearActivity();
            // Out of the channel: the next join completes anew (status 2
            // and the autoexec list), as after a kick or a reconnect.
            setJoinCompleted(false);
        }
    } else if (keyPath == QLatin1String("didValidateNames")) {
        // Acts only on the step from false to true, which validateNames() makes once the members
        // are set.
        if (!change.oldValue.toBool() && change.newValue.toBool()) {
            setStatus(ZVStatusJoined);
            // The modes at once, whatever the size: one line per channel.
            // The WHO rows of a small channel wait their turn.
            askMode();
            ZVAgentProtocol *agent = ZVCoreBridge::agent();
            const int limit = agent ? agent->whoLimit() : 50;
            // The limit itself is excluded: without an agent, a channel of 49 members is queried
            // and one of 50 is not.
            if (users().size() < limit) {
                if (IRCObjectCore *irc = protocolOf(connection()))
                    irc->queueWhoRequest(name());
            }
        }
    } else if (keyPath == QLatin1String("joinCompleted")) {
        // Setting the flag back to false does nothing here; it only makes the next true a change
        // that runs the autoexec list again.
        if (change.newValue.toBool()) {
            setStatus(ZVStatusJoined);
            performAutoexec();
        }
    } else if (keyPath == QLatin1String("password")) {
        // Keeps the mode letters in step with the password: a non-empty one adds "k", an empty one
        // takes it away.
        setValueForMode(!change.newValue.toString().isEmpty(), QStringLiteral("k"));
    } else if (keyPath == kContent) {
        // Only insertions are shown and logged, so neither the trimming of old lines nor the
        // emptying of `content` in historify() has any effect here.
        if (change.kind == RBChangeInsertion) {
            const QVariantList lines = change.newValue.toList();
            didAddLines(lines);
            if (ZVAgentProtocol *agent = ZVCoreBridge::agent()) {
                for (const QVariant &line : lines)
                    agent->logLineInChat(line.toMap(), this);
            }
        }
    } else if (keyPath == QLatin1String("starOccurences") || keyPath == QLatin1String("highlightOccurences")) {
        ZVAgentProtocol *agent = ZVCoreBridge::agent();
        if (!agent)
            return;
        const bool stars = keyPath.startsWith(QLatin1Char('s'));
        // An insertion has nothing to remove and a removal nothing to add. For any other change
        // the whole old list is taken out first and the new one added after, so entries found in
        // both are kept.
        const QVariantList removed = change.kind == RBChangeInsertion ? QVariantList() : change.oldValue.toList();
        const QVariantList added = change.kind == RBChangeRemoval ? QVariantList() : change.newValue.toList();
        if (!removed.isEmpty())
            stars ? agent->removeStars(removed) : agent->removeHighlights(removed);
        if (!added.isEmpty())
            stars ? agent->addStars(added) : agent->addHighlights(added);
    }
}

// --- archive ---------------------------------------------------------------------------------------

void TQChannel::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractChannel::encodeWithCoder(coder);
    coder.encodeObject(connection(), QStringLiteral("Connection"));
    coder.encodeValue(name(), QStringLiteral("Name"));
    // Written as an unsigned 32-bit value and read back the same way in initWithCoder(); a change
    // here needs the same change there.
    coder.encodeInteger(qint64(quint32(index())), QStringLiteral("Index"));
    coder.encodeInteger(qint64(ownEncoding()), QStringLiteral("Encoding"));
    if (!password().isEmpty())
        coder.encodeValue(password(), PasswordArchiveKey);
    // Past and live lines are stored as one list, so after reading they are all history.
    coder.encodeValue(linesForHistory(), QStringLiteral("Lines"));
    QVariantList words;
    for (const QVariant &entry : highlights()) {
        // Stored as an RBCoding pointer because initWithCoder() asks the value for exactly that
        // type; a QObject pointer would not be recognised there.
        if (auto *word = qobject_cast<ZVHighlight *>(entry.value<QObject *>()))
            words.append(QVariant::fromValue(static_cast<RBCoding *>(word)));
    }
    coder.encodeValue(words, QStringLiteral("Highlights"));
    coder.encodeValue(autoexec(), QStringLiteral("Autoexec"));
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    // The key is written even when highlights are not to be kept, but with an empty list.
    coder.encodeValue(agent && agent->persistHighlights() ? highlightOccurences() : QVariantList(),
                      QStringLiteral("highlightOccurences"));
    coder.encodeValue(starOccurences(), QStringLiteral("starOccurences"));
    coder.encodeInteger(qint64(quint32(m_receivedMessageCount)), QStringLiteral("Received count"));
    coder.encodeObject(advancedSettings(), QStringLiteral("Advanced settings"));
}

void TQChannel::initWithCoder(RBCoder &coder)
{
    ZVAbstractChannel::initWithCoder(coder);
    if (auto *c = coder.decodeObjectOfClass<ZVAbstractConnection>(QStringLiteral("Connection")))
        setConnection(c);
    setName(coder.decodeString(QStringLiteral("Name")));
    setIndex(quint64(quint32(coder.decodeInteger(QStringLiteral("Index")))));
    setEncoding(quint64(coder.decodeInteger(QStringLiteral("Encoding"))));
    setPassword(coder.decodeSecret(PasswordArchiveKey));
    restoreLinesAsHistory(coder.decodeValue(QStringLiteral("Lines")));
    QVariantList words;
    for (const QVariant &entry : entriesOf(coder.decodeValue(QStringLiteral("Highlights")))) {
        auto *word = entry.canConvert<RBCoding *>() ? dynamic_cast<ZVHighlight *>(entry.value<RBCoding *>()) : nullptr;
        if (word) {
            // The chat becomes the parent, which is what lets setHighlightDictionaries() delete
            // the word when it is replaced.
            word->setParent(this);
            words.append(QVariant::fromValue(static_cast<QObject *>(word)));
        }
    }
    setHighlights(words);
    setAutoexec(entriesOf(coder.decodeValue(QStringLiteral("Autoexec"))));
    setHighlightOccurences(entriesOf(coder.decodeValue(QStringLiteral("highlightOccurences"))));
    setStarOccurences(entriesOf(coder.decodeValue(QStringLiteral("starOccurences"))));
    m_receivedMessageCount = quint64(quint32(coder.decodeInteger(QStringLiteral("Received count"))));
    if (auto *settings = coder.decodeObjectOfClass<ZVAbstractAdvancedSettings>(QStringLiteral("Advanced settings"))) {
        ZVAbstractAdvancedSettings *made = advancedSettings();
        setAdvancedSettings(settings);
        // The former settings are deleted only if they were really replaced and have no parent, as
        // a parent would delete them itself.
        if (made && made != settings && made->parent() == nullptr)
            made->deleteLater();
    } else if (!advancedSettings()) {
        // The defaults a chat of this kind is made with.
        setAdvancedSettings(ZVAdvancedSettings::advancedSettingsForObject(this));
    }
    // Keys of older versions, applied to the settings.
    ZVAbstractAdvancedSettings *settings = advancedSettings();
    if (!settings)
        return;
    // Applies a key only if the archive has it. An absent key must leave the setting just read
    // alone, and decoding it anyway would turn it to false.
    const auto flag = [&coder](const char *key, auto apply) {
        const QString k = QString::fromLatin1(key);
        if (coder.containsValue(k))
            apply(coder.decodeValue(k).toBool());
    };
    flag("Mute sounds", [settings](bool v) { settings->setMuteSounds(v); });
    flag("Join on connect", [settings](bool v) { settings->setAutoJoin(v); });
    flag("Blowfish enabled", [settings](bool v) { settings->setBlowfishEnabled(v); });
    flag("Show counts", [settings](bool v) { settings->setShowCounts(v); });
    flag("Exclude from log", [settings](bool v) { settings->setExcludeFromLog(v); });
    const QString legacyKey = ZVAbstractAdvancedSettings::BlowfishKeyArchiveKey;
    if (coder.containsValue(legacyKey))
        settings->setBlowfishKey(coder.decodeValue(legacyKey).toString());
}

void TQChannel::nilify()
{
    // Run by invalidate(), which ends the self-observations.
    detachClassObservations();
    // The timer and the delayed calls stop first, so that no rejoin or autoexec command can start
    // in a chat that is being taken down.
    if (m_rejoinTimer) {
        m_rejoinTimer->stop();
        m_rejoinTimer->deleteLater();
        m_rejoinTimer.clear();
    }
    ZVDelayedCalls::cancelAll(this);
    // Comes before the base class's nilify() because parting needs the name and the connection. A
    // chat still trying to join is parted too; a console or a query has no channel to leave.
    if (status() != ZVStatusParted && !isConsole() && !isQuery())
        part();
    m_tempUsers.clear();
    m_tempWho.clear();
    // Lines still waiting for the display scheduler's next flush are dropped with the chat.
    scheduledDisplay().clear();
    endSession();
    ZVAbstractChannel::nilify();
}
