/*
 * Decides which nickname a connection uses and builds the line that logs it in to the network's
 * services. While registering, a connection first calls connectionNeedsNickWhileRegistering, which
 * clears its refusal count, and then connectionNeedsNewNickWhileRegistering for each refused name,
 * which moves through candidates, random names and finally a disconnect. Both, like the away
 * suffix methods, send their choice through changeNick. The candidate list is shared by the
 * nickname choice, the names the user typed and the search for a password.
 */
#include "agent/engine/people/ZVSelfIdentity.h"

#include "agent/engine/people/ZVNickCandidate.h"
#include "agent/engine/protocol/IRCObjectCore.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/RBUserAccount.h"
#include "core/utilities/text/IRCStringExtensions.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcSelfIdentityAgent, "zerovan.engine.selfidentity")

namespace {

const QString kIdentityUUID = QStringLiteral("identityUUID");
const QString kSelfNicknameKey = QStringLiteral("nickname");
const QString kSelfNickservKey = QStringLiteral("nickserv");

// The text before the first blank.
QString firstWord(const QString &text)
{
    // Text that starts with a blank gives an empty word, which noteUserLikesNick ignores.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

} // namespace

ZVSelfIdentity::ZVSelfIdentity(QObject *parent)
    : ZVAbstractSelfIdentity(parent), m_identityUUID(ZVAbstractIPC::freshIdentifier())
{
    // The account names are read once here. A later overrideSystemAccount does not reach the
    // username and real name already set, though nextNicknameForConnection asks for the login name
    // anew on each call.
    setUsername(loginName());
    setRealname(fullName());
    addCandidate(ZVNickCandidate::defaultCandidate());
}

ZVSelfIdentity::~ZVSelfIdentity() = default;

// --- the user's account ---------------------------------------------------------------

QString ZVSelfIdentity::loginName() { return RBUserAccount::loginName(); }
QString ZVSelfIdentity::fullName() { return RBUserAccount::fullName(); }

void ZVSelfIdentity::overrideSystemAccount(const QString &login, const QString &fullName)
{
    RBUserAccount::overrideSystemAccount(login, fullName);
}

void ZVSelfIdentity::setIdentityUUID(const QString &identifier)
{
    setKeyValue(m_identityUUID, identifier, &ZVSelfIdentity::identityUUIDChanged);
}

// --- nickname choice ----------------------------------------------------------------------

QString ZVSelfIdentity::nextNicknameForConnection(ZVAbstractConnection *connection, bool force) const
{
    const QList<ZVAbstractNickCandidate *> &all = candidates();
    const QString login = loginName();
    QString chosen;
    if (!force) {
        chosen = all.isEmpty() ? login : all.first()->nickname();
    } else {
        const QString current = connection ? connection->nickname() : QString();
        // The loop runs on to the last match on purpose of progress: with candidates bob, rob, bob
        // and the current name bob, matched is 2 and the choice moves past the list. Stopping at
        // the first match would swing between bob and rob for ever.
        qsizetype matched = -1;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i)->nickname().compare(current, Qt::CaseInsensitive) == 0)
                matched = i;
        }
        // With candidates kit and kat and the login sam, a current name of kit gives kat, kat
        // gives sam, and sam gives an alternative of sam. The login is tested for being empty
        // because every string starts with an empty one.
        if (matched >= 0 && matched + 1 < all.size())
            chosen = all.at(matched + 1)->nickname();
        else if (!login.isEmpty() && current.startsWith(login))
            chosen = IRCStringExtensions::alternativeNick(current);
        else
            chosen = login;
        // The test above minds case, this one does not. With the login Sam and the current name
        // sam, the login is chosen above, but a server would take it for the same name, so an
        // alternative is made.
        if (chosen.compare(current, Qt::CaseInsensitive) == 0)
            chosen = IRCStringExtensions::alternativeNick(chosen);
    }
    // Reached when the first candidate's name is empty, or when there is neither a candidate nor a
    // login name. changeNick ignores an empty name, so without this no NICK would go out.
    if (chosen.isEmpty())
        chosen = fallbackNickname();
    return chosen;
}

QVariantMap ZVSelfIdentity::cycleNicksOnConnection(ZVAbstractConnection *connection, bool force) const
{
    return {{kSelfNicknameKey, nextNicknameForConnection(connection, force)}};
}

void ZVSelfIdentity::connectionNeedsNickWhileRegistering(ZVAbstractConnection *connection)
{
    if (!connection)
        return;
    // Counts are kept by the connection's description. Clearing the entry gives a new registration
    // its full number of tries.
    m_refusals.remove(connection->description());
    changeNick(connection, nextNicknameForConnection(connection, false));
}

void ZVSelfIdentity::connectionNeedsNewNickWhileRegistering(ZVAbstractConnection *connection)
{
    if (!connection)
        return;
    // The first refusal creates the entry at 0 and raises it to 1.
    const int refusals = ++m_refusals[connection->description()];
    // Tested before the random name limit, because a count that has reached both limits must end
    // the attempt and not send one more name.
    if (refusals >= kGiveUpAfterRefusals) {
        qCInfo(lcSelfIdentityAgent) << "The server refused" << refusals << "nicknames; giving up";
        // Cleared before the disconnect, so that a later attempt does not start at the limit.
        m_refusals.remove(connection->description());
        connection->disconnectWithReason(ZVDisconnectRegistrationRefused);
        return;
    }
    if (refusals >= kRandomNickAfterRefusals) {
        changeNick(connection, randomNickname());
        return;
    }
    changeNick(connection, nextNicknameForConnection(connection, true));
}

int ZVSelfIdentity::refusalsForConnection(ZVAbstractConnection *connection) const
{
    // value() gives 0 for an unknown connection without adding an entry, as operator[] would.
    return connection ? m_refusals.value(connection->description()) : 0;
}

QString ZVSelfIdentity::randomNickname()
{
    // Two letters and seven digits make nine characters, the longest nickname the original IRC
    // protocol allows, so a server with that limit does not cut it.
    QString nick = QStringLiteral("Zv");
    for (int i = 0; i < 7; ++i)
        nick.append(QLatin1Char(char('0' + QRandomGenerator::global()->bounded(10))));
    return nick;
}

void ZVSelfIdentity::changeNickOnConnection(const QString &nickname, ZVAbstractConnection *connection)
{
    changeNick(connection, nickname);
}

void ZVSelfIdentity::changeNick(ZVAbstractConnection *connection, const QString &nickname)
{
    if (!connection || nickname.isEmpty())
        return;
    // The engine's own connection has a changeNick of its own; for other types the NICK line is
    // written here, with the name cut to a single token first.
    if (auto *engine = dynamic_cast<IRCObjectCore *>(connection)) {
        engine->changeNick(nickname);
        return;
    }
    const QString nick = IRCObjectCore::cutToken(nickname);
    if (!nick.isEmpty())
        connection->writeString(QStringLiteral("NICK %1").arg(nick));
}

// --- nicknames the user typed ------------------------------------------------------------------

void ZVSelfIdentity::noteUserLikesNick(const QString &text, const QString &password)
{
    const QString nick = firstWord(text);
    if (nick.isEmpty())
        return;
    bool known = false;
    for (ZVAbstractNickCandidate *candidate : candidates()) {
        if (candidate->nickname().compare(nick, Qt::CaseInsensitive) == 0)
            known = true;
    }
    // The comparison ignores case, so typing BOB when bob is listed adds no second candidate and
    // keeps the listed spelling.
    if (!known) {
        auto *candidate = new ZVNickCandidate();
        candidate->setNickname(nick);
        addCandidate(candidate);
    }
    // No password typed means no change: one stored earlier for this name stays.
    if (password.isEmpty())
        return;
    // A second pass over the list, so that a candidate added just above gets the password too. If
    // several candidates have the name, each of them gets it.
    for (ZVAbstractNickCandidate *candidate : candidates()) {
        if (candidate->nickname().compare(nick, Qt::CaseInsensitive) != 0)
            continue;
        if (auto *ours = qobject_cast<ZVNickCandidate *>(candidate))
            ours->storePassword(password);
        else
            candidate->setNickserv(password);
    }
}

// --- away suffix --------------------------------------------------------------------------------

void ZVSelfIdentity::connectionDidChangeStatusToAway(ZVAbstractConnection *connection, const QString &suffix)
{
    if (!connection || suffix.isEmpty())
        return;
    const QString nick = connection->nickname();
    // Keeps the suffix from piling up: bob becomes bob|away, and a second call leaves it so.
    if (!nick.endsWith(suffix, Qt::CaseInsensitive))
        changeNick(connection, nick + suffix);
}

void ZVSelfIdentity::connectionDidChangeStatusToAvailable(ZVAbstractConnection *connection, const QString &suffix)
{
    if (!connection || suffix.isEmpty())
        return;
    const QString nick = connection->nickname();
    // The length test keeps a nickname that consists of the suffix alone from becoming empty. With
    // the suffix |away, bob|away has 8 characters, loses 5 and becomes bob.
    if (nick.endsWith(suffix, Qt::CaseInsensitive) && nick.size() > suffix.size())
        changeNick(connection, nick.left(nick.size() - suffix.size()));
}

void ZVSelfIdentity::connectionDidChangeStatusToOffline(ZVAbstractConnection *connection)
{
    // Goes back to the first candidate whatever the current nickname is, so an away suffix is
    // dropped without being looked for.
    if (connection && !candidates().isEmpty())
        changeNick(connection, candidates().first()->nickname());
}

// --- services login -------------------------------------------------------------------------------

QString ZVSelfIdentity::serviceAddressForAuthService(qint32 authService)
{
    // Every service other than XLogin gets the Q address, so callers should ask only for these
    // two.
    const bool x = authService == ZVAuthServiceXLogin;
    const QString setting =
        RBUserDefaults::standardUserDefaults()->stringValue(x ? xServiceAddressKey() : qServiceAddressKey()).trimmed();
    // The address becomes the target of a PRIVMSG; a blank inside it would split the target from
    // the rest of the line. An empty setting or one with a blank gives way to the default.
    if (!setting.isEmpty() && !setting.contains(QLatin1Char(' ')))
        return setting;
    return x ? defaultXServiceAddress() : defaultQServiceAddress();
}

QString ZVSelfIdentity::nickservAuthLineForConnection(ZVAbstractConnection *connection) const
{
    // An empty result means that there is nothing to send; performNickservAuthOnConnection then
    // writes no line.
    if (!connection || connection->status() != ZVStatusConnected)
        return QString();
    const QString nick = connection->nickname();
    QString password;
    for (ZVAbstractNickCandidate *candidate : candidates()) {
        if (candidate->nickname().compare(nick, Qt::CaseInsensitive) != 0)
            continue;
        const auto *ours = qobject_cast<const ZVNickCandidate *>(candidate);
        const QString value = ours ? ours->password() : candidate->nickserv();
        // The last matching candidate with a password wins; one without a password does not wipe
        // out what an earlier one gave.
        if (!value.isEmpty())
            password = value;
    }
    if (password.isEmpty())
        return QString();
    ZVAbstractServer *server = connection->server();
    ZVAbstractNetwork *network = server ? server->network() : nullptr;
    if (!network)
        return QString();
    const qint32 service = network->authService();
    if (service == ZVAuthServiceXLogin || service == ZVAuthServiceQAuth) {
        ZVAbstractSelfIdentity *current = connection->currentIdentity();
        // These two services log in by account name, not by nickname. The name comes from the
        // identity the connection uses now, and from this identity only when the connection has
        // none.
        const QString user = current ? current->username() : username();
        // Gives "PRIVMSG address :LOGIN user password", or AUTH in place of LOGIN. All four values
        // go into one arg() call, so a password that holds "%1" arrives unchanged.
        return QStringLiteral("PRIVMSG %1 :%2 %3 %4")
            .arg(serviceAddressForAuthService(service),
                 service == ZVAuthServiceXLogin ? QStringLiteral("LOGIN") : QStringLiteral("AUTH"), user, password);
    }
    return ZVAbstractNetwork::servicesLoginLine(service, nick, password);
}

void ZVSelfIdentity::performNickservAuthOnConnection(ZVAbstractConnection *connection)
{
    const QString line = nickservAuthLineForConnection(connection);
    if (!line.isEmpty())
        connection->writeString(line);
}

// --- model --------------------------------------------------------------------------------------------

QVariantMap ZVSelfIdentity::newCandidate()
{
    ZVNickCandidate *candidate = ZVNickCandidate::defaultCandidate();
    addCandidate(candidate);
    return candidate->dictionary();
}

bool ZVSelfIdentity::isEqual(const QObject *other) const
{
    if (other == this)
        return true;
    const auto *identity = qobject_cast<const ZVSelfIdentity *>(other);
    // The other object must be of this object's class or one derived from it. Identities with an
    // empty description are equal only to themselves, or else any two of them would match.
    return identity && identity->metaObject()->inherits(metaObject()) && !description().isEmpty()
        && identity->description() == description();
}

// Turns the dictionaries into candidates in the same order, one for each entry. It looks for an
// existing object by identifier, first in this identity and then in the directory, and makes a new
// one only when both fail, so that known candidates keep what the dictionary does not carry. An
// entry that is not a map counts as an empty one and gives a new candidate.
std::optional<QList<ZVAbstractNickCandidate *>>
ZVSelfIdentity::replacementObjectsForCandidateDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractNickCandidate *> result;
    result.reserve(dictionaries.size());
    for (const QVariant &value : dictionaries) {
        const QVariantMap d = value.toMap();
        const QString identifier = d.value(QStringLiteral("description")).toString();
        ZVAbstractNickCandidate *candidate = nullptr;
        for (ZVAbstractNickCandidate *existing : candidates()) {
            if (!identifier.isEmpty() && existing->description() == identifier)
                candidate = existing;
        }
        if (!candidate && !identifier.isEmpty())
            candidate = qobject_cast<ZVAbstractNickCandidate *>(ZVDirectory::sharedInstance()->objectWithID(identifier));
        if (!candidate) {
            candidate = identifier.isEmpty() ? new ZVNickCandidate()
                                             : ZVAbstractIPC::createDecoded<ZVNickCandidate>(identifier);
        }
        // A missing key leaves the candidate's value as it is, while a key with an empty string
        // clears it.
        if (d.contains(kSelfNicknameKey))
            candidate->setNickname(d.value(kSelfNicknameKey).toString());
        if (d.contains(kSelfNickservKey))
            candidate->setNickserv(d.value(kSelfNickservKey).toString());
        result.append(candidate);
    }
    return result;
}

void ZVSelfIdentity::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractSelfIdentity::encodeWithCoder(coder);
    coder.encodeValue(m_identityUUID, kIdentityUUID);
}

void ZVSelfIdentity::initWithCoder(RBCoder &coder)
{
    ZVAbstractSelfIdentity::initWithCoder(coder);
    // Without a stored identifier, or with an empty one, the fresh one from the constructor stays.
    // The field is set directly, so decoding sends no identityUUIDChanged.
    if (coder.containsValue(kIdentityUUID)) {
        const QString stored = coder.decodeString(kIdentityUUID);
        if (!stored.isEmpty())
            m_identityUUID = stored;
    }
}

ZV_CODING_CLASS(ZVSelfIdentity);
