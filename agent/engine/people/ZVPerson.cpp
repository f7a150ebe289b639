/*
 * Gives the agent's person its behaviour: WHOIS texts, privilege levels, CTCP lines and the
 * actions forwarded to the agent. The WHOIS setters all go through setWhoisText, which shares one
 * block of texts made on need. Mode changes pass from setValueForMode through privilegeForMode to
 * the person's identity, which holds the levels. CTCP requests and replies meet in sendSubcode,
 * which picks the text or the raw path by the argument's type. File, filter and friend actions go
 * to the agent that ZVCoreBridge gives and do nothing when there is none.
 */
#include "agent/engine/people/ZVPerson.h"

#include "agent/engine/people/ZVOnlineIdentity.h"
#include "agent/engine/protocol/IRCObject.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPerson, "zerovan.engine.person")

namespace {

const QString kDash = QStringLiteral("-");
const QString kIdentity = QStringLiteral("identity");

bool holdsLineBreak(const QByteArray &bytes)
{
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

} // namespace

ZVPerson::ZVPerson(QObject *parent)
    : ZVAbstractPerson(parent)
{
    setIdentity(new ZVOnlineIdentity());
}

ZVPerson::~ZVPerson() = default;

qint16 ZVPerson::privilegeForMode(QChar mode)
{
    // Case matters here: 'o' is the channel operator, 'O' the server operator. An unknown letter
    // gives RegularUser (0), so setValueForMode then adds or removes an entry of 0 instead of
    // skipping the change.
    switch (mode.unicode()) {
    case u'v':
        return ZVAbstractIdentity::Voice;
    case u'h':
        return ZVAbstractIdentity::HalfOperator;
    case u'o':
        return ZVAbstractIdentity::Operator;
    case u'a':
        return ZVAbstractIdentity::ChannelAdmin;
    case u'q':
        return ZVAbstractIdentity::ChannelOwner;
    case u'O':
        return ZVAbstractIdentity::ServerOperator;
    default:
        return ZVAbstractIdentity::RegularUser;
    }
}

void ZVPerson::remove()
{
    ZVAbstractChannel *chat = channel();
    if (!chat) {
        qCInfo(lcPerson).noquote() << QStringLiteral("Removing %1, who is in no chat").arg(nickname());
        return;
    }
    // The lookup goes by nickname, so the member taken out may be a different object from this
    // one. If the chat has no member of that name, nothing happens.
    if (ZVAbstractPerson *member = chat->personWithName(nickname()))
        chat->removePerson(member);
}

// --- WHOIS ----------------------------------------------------------------------------

QString ZVPerson::whoisText(QString Whois::*field) const { return m_whois ? (*m_whois).*field : kDash; }

void ZVPerson::setWhoisText(QString Whois::*field, const QString &value, void (ZVPerson::*notify)())
{
    // Without a block the getters answer "-", so storing "-" needs neither memory nor a signal.
    if (!m_whois) {
        if (value == kDash)
            return; // what every field holds until then
        // All five fields start as "-", so making the block for one field leaves what the other
        // four getters return unchanged. The block then stays: resetWhois writes "-" into it but
        // does not free it.
        m_whois = std::make_unique<Whois>(Whois{kDash, kDash, kDash, kDash, kDash});
    }
    setKeyValue((*m_whois).*field, value, notify);
}

void ZVPerson::resetWhois()
{
    // For a person without a WHOIS block these five calls return at once. The operator flag below
    // is not part of the block and is cleared separately.
    setSignonDate(kDash);
    setIdleTime(kDash);
    setChannelNames(kDash);
    setServerName(kDash);
    setIrcopString(kDash);
    setIrcopStatus(false);
}

// --- privileges -------------------------------------------------------------------------

void ZVPerson::addPrivilege(int level)
{
    ZVAbstractIdentity *own = identity();
    if (!own)
        return;
    QVariantList levels = own->privileges();
    // The level is narrowed to 16 bits before it is stored, just as removePrivilege narrows the
    // level it looks for. For example 65539 is stored as 3, and removePrivilege(65539) also looks
    // for 3.
    levels.append(int(qint16(level)));
    own->setPrivileges(levels);
}

void ZVPerson::removePrivilege(int level)
{
    ZVAbstractIdentity *own = identity();
    if (!own)
        return;
    QVariantList levels = own->privileges();
    const qint16 wanted = qint16(level);
    // Takes out duplicates too: 3, 1, 3 without level 3 leaves 1. Entries that cannot be read as a
    // number stay in the list.
    levels.removeIf([wanted](const QVariant &held) {
        bool ok = false;
        const qint64 value = held.toLongLong(&ok);
        return ok && value == wanted;
    });
    own->setPrivileges(levels);
}

void ZVPerson::setValueForMode(bool on, QChar mode)
{
    // Levels are not counted: "o" set twice leaves two entries of 3, and clearing it once removes
    // both.
    const qint16 level = privilegeForMode(mode);
    if (on)
        addPrivilege(level);
    else
        removePrivilege(level);
}

// --- CTCP ----------------------------------------------------------------------------------

void ZVPerson::sendSubcodeRequest(const QString &command, const QVariant &arguments)
{
    // By CTCP convention a request travels as PRIVMSG and its answer as NOTICE, so that an answer
    // does not set off another automatic answer.
    sendSubcode("PRIVMSG", command, arguments);
}

void ZVPerson::sendSubcodeReply(const QString &command, const QVariant &arguments)
{
    sendSubcode("NOTICE", command, arguments);
}

void ZVPerson::sendSubcode(const char *verb, const QString &command, const QVariant &arguments)
{
    ZVAbstractConnection *link = connection();
    if (!link)
        return;
    // For the nickname bob and the command PING this gives "PRIVMSG bob :\001PING"; each branch
    // below adds the closing \001 itself. The three values are filled in by one arg() call, so a
    // "%1" inside one of them is not replaced in turn.
    const QString head = QStringLiteral("%1 %2 :\001%3").arg(QLatin1StringView(verb), nickname(), command);
    // The type must match exactly. An empty byte array or string, or a value of another type such
    // as a number, falls through to the last line and goes out as a command without arguments.
    if (arguments.metaType() == QMetaType::fromType<QByteArray>() && !arguments.toByteArray().isEmpty()) {
        const QByteArray bytes = arguments.toByteArray();
        if (holdsLineBreak(bytes)) {
            qCWarning(lcPerson).noquote()
                << QStringLiteral("Refusing a CTCP %1 whose argument holds CR, LF or NUL").arg(command);
            return;
        }
        auto *engine = dynamic_cast<IRCObject *>(link);
        if (!engine) {
            qCWarning(lcPerson) << "The connection cannot send raw CTCP arguments";
            return;
        }
        // The bytes stay a separate piece so that they are not converted to text and encoded
        // again. This path needs its own CR LF at the end, which the writeString calls below do
        // not pass.
        engine->sendRawMessageWithComponents(
            {head + QLatin1Char(' '), bytes, QByteArrayLiteral("\001\r\n")});
        return;
    }
    if (arguments.metaType() == QMetaType::fromType<QString>() && !arguments.toString().isEmpty()) {
        link->writeString(head + QLatin1Char(' ') + arguments.toString() + QLatin1Char('\001'));
        return;
    }
    link->writeString(head + QLatin1Char('\001'));
}

// --- actions ---------------------------------------------------------------------------------

void ZVPerson::scheduleAuthCheckPrioritizing(bool highPriority)
{
    // The cast also gives null when there is no connection, so one test covers both a missing
    // connection and one of another type.
    if (auto *engine = dynamic_cast<IRCObject *>(connection()))
        engine->addNickservRequest(this, highPriority);
}

void ZVPerson::sendFileAtPath(const QString &path)
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->sendFileToPerson(path, this);
}

void ZVPerson::addToFilters()
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->addPersonToFilters(this);
}

void ZVPerson::removeFromFilters()
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->removePersonFromFilters(this);
}

void ZVPerson::addToFriends()
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->addPersonToFriends(this);
}

void ZVPerson::removeFromFriends()
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->removePersonFromFriends(this);
}

// --- mirroring ---------------------------------------------------------------------------------

QString ZVPerson::replacementKeyForWiring(const QString &key) const
{
    if (key == kIdentity)
        return QStringLiteral("identityDictionary");
    return ZVAbstractPerson::replacementKeyForWiring(key);
}

bool ZVPerson::announcesKey(const QString &key) const
{
    // Built once and shared by all persons. The base class is not asked, so an inherited key such
    // as "authenticated" must be listed here as well to be announced.
    static const QSet<QString> announced{
        kIdentity,
        QStringLiteral("authenticated"),
        QStringLiteral("secure"),
        QStringLiteral("ircopStatus"),
        QStringLiteral("online"),
        QStringLiteral("isQueryParty"),
        QStringLiteral("signonDate"),
        QStringLiteral("idleTime"),
        QStringLiteral("channelNames"),
        QStringLiteral("serverName"),
        QStringLiteral("ircopString"),
    };
    return announced.contains(key);
}
