/*
 * Agrees on a FiSH key with a partner through two NOTICE lines and stores it in the query with
 * that partner. The asking side files its key pair in the pending table, sends its public value
 * and finishes in handleResponse; the answering side does all its work in handleRequest and never
 * uses the table. Each pending entry owns both the key pair and its timer, so taking the entry out
 * ends the time-out as well. Answer, replacement and time-out all go through that one removal, and
 * whichever comes first leaves nothing for the others.
 */
#include "agent/engine/fish/FiSHKeyExchanger.h"

#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/fish/dh1080.h"
#include "agent/engine/protocol/IRCObjectCore.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"

#include <QMutexLocker>

RB_SHARED_CLASS(FiSHKeyExchanger);

namespace {

// The trailing space belongs to the marker, so cutting off its length leaves just the public
// value.
const QString kInitMarker = QStringLiteral("DH1080_INIT ");
const QString kFinishMarker = QStringLiteral("DH1080_FINISH ");
// The limits cover the whole text, marker included: after the 12 characters of the INIT marker 179
// to 183 remain for the value, after the 14 of the FINISH marker 177 to 181.
constexpr qsizetype kMinimumLength = 191;
constexpr qsizetype kMaximumLength = 195;

const QString kUnknownError = QStringLiteral("Unknown error during key exchange.");

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

QString connectionId(const ZVAbstractConnection *connection) { return connection->connectionUUID(); }

// A fresh key pair with our public value in DH1080 text form; null on failure.
std::unique_ptr<dhclass> newKeyPair(std::string &publicValue)
{
    auto keyPair = std::make_unique<dhclass>();
    if (!keyPair->generate())
        return nullptr;
    keyPair->get_public_key(publicValue);
    // An empty value counts as failure, so no notice goes out with a bare marker.
    if (publicValue.empty())
        return nullptr;
    return keyPair;
}

// Malformed blames the partner's value, Failed our own computation; the callers choose their
// message by it.
enum class Agreement { Agreed, Malformed, Failed };

// The partner's value into `keyPair`, then the agreed key into `secret`.
Agreement agree(dhclass &keyPair, const QString &remoteValue, std::string &secret)
{
    std::string bytes = remoteValue.toStdString();
    dh_base64decode(bytes);
    // The size is checked before set_her_key, which therefore never receives an empty value or one
    // longer than valueBytes.
    if (bytes.empty() || bytes.size() > dhclass::valueBytes || !keyPair.set_her_key(bytes))
        return Agreement::Malformed;
    if (!keyPair.compute())
        return Agreement::Failed;
    keyPair.get_secret(secret);
    // An empty secret must not count as agreed: storeKey would switch encryption on with no key,
    // and the chat could then send nothing.
    return secret.empty() ? Agreement::Failed : Agreement::Agreed;
}

QString noticeLine(const QString &nickname, const QString &marker, const std::string &publicValue)
{
    // The three-argument arg() fills all places in one pass, so a "%2" inside a nickname is not
    // taken for a placeholder.
    return QStringLiteral("NOTICE %1 :%2%3").arg(nickname, marker, QString::fromStdString(publicValue));
}

void sendNotice(ZVAbstractConnection *connection, const QString &nickname, const QString &marker,
                const std::string &publicValue)
{
    connection->writeString(noticeLine(nickname, marker, publicValue));
}

} // namespace

FiSHKeyExchanger::FiSHKeyExchanger(QObject *parent) : RBSharedObject(parent), m_clock(ZVEngineClock::system()) {}

FiSHKeyExchanger::~FiSHKeyExchanger() = default;

FiSHKeyExchanger *FiSHKeyExchanger::sharedInstance() { return ::sharedInstance<FiSHKeyExchanger>(); }

void FiSHKeyExchanger::setClock(std::shared_ptr<ZVEngineClock> clock)
{
    m_clock = clock ? std::move(clock) : ZVEngineClock::system();
}

void FiSHKeyExchanger::requestTemporarySecretFor(const QString &nickname, ZVAbstractConnection *connection)
{
    if (!connection || nickname.isEmpty())
        return;
    std::string publicValue;
    // The pair is made before anything is filed or sent, so a failure here leaves an earlier
    // pending exchange as it was.
    std::unique_ptr<dhclass> keyPair = newKeyPair(publicValue);
    if (!keyPair) {
        show(nickname, connection, kUnknownError);
        return;
    }
    // The time-out runs from the moment the request goes to the socket: it
    // starts now and starts again when the connection has written it.
    const QString line = noticeLine(nickname, kInitMarker, publicValue);
    // Filed before the line is sent, so the reply finds its entry. The weak pointer lets the
    // callback below notice that the entry has been answered, replaced or timed out without
    // keeping it alive.
    const std::weak_ptr<Entry> pending =
        addTemporaryKeyExchangeInfos(std::move(keyPair), nickname, connection);
    // Other kinds of connection keep the time-out that started when the entry was filed.
    if (auto *ircConnection = dynamic_cast<IRCObjectCore *>(connection)) {
        const QPointer<FiSHKeyExchanger> self(this);
        const QString lowered = nickname.toLower();
        const QString id = connectionId(connection);
        const QPointer<ZVAbstractConnection> guarded(connection);
        // Registered before writeString, so that even an immediate write is reported. The callback
        // can run after this function has returned, hence the copied strings and the guarded
        // pointers to both objects.
        ircConnection->notifyWhenWritten(line, [self, pending, lowered, id, guarded] {
            if (self)
                self->startTimeout(pending, lowered, id, guarded);
        });
    }
    connection->writeString(line);
    show(nickname, connection, QStringLiteral("Sending key exchange request."));
}

bool FiSHKeyExchanger::processPrivateMessage(const QString &text, const QString &nickname,
                                             ZVAbstractConnection *connection)
{
    if (!connection || nickname.isEmpty())
        return false;
    // Once the text is known to be ASCII, its character count equals its byte count, which makes
    // the length limits byte limits.
    if (text.size() < kMinimumLength || text.size() > kMaximumLength || !isAscii(text))
        return false;
    if (text.startsWith(kInitMarker))
        handleRequest(nickname, connection, text.mid(kInitMarker.size()));
    else if (text.startsWith(kFinishMarker))
        handleResponse(nickname, connection, text.mid(kFinishMarker.size()));
    else
        return false;
    // True means consumed, not successful: a malformed value is also reported in the query and
    // kept from showing as a notice.
    return true;
}

bool FiSHKeyExchanger::processPrivateNotice(const QString &text, const QString &sender, const QString &target,
                                            ZVAbstractConnection *connection)
{
    if (!connection || target.isEmpty() || target.compare(connection->nickname(), Qt::CaseInsensitive) != 0)
        return false;
    return processPrivateMessage(text, sender, connection);
}

bool FiSHKeyExchanger::hasPendingExchange(const QString &nickname, ZVAbstractConnection *connection) const
{
    if (!connection)
        return false;
    QMutexLocker locker(&m_temporaryKeyExchangeInfosLock);
    // A const lookup, so asking about an unknown connection does not create an empty table for it.
    const auto found = m_temporaryKeyExchangeInfos.constFind(connectionId(connection));
    return found != m_temporaryKeyExchangeInfos.constEnd() && found->contains(nickname.toLower());
}

std::weak_ptr<FiSHKeyExchanger::Entry>
FiSHKeyExchanger::addTemporaryKeyExchangeInfos(std::unique_ptr<dhclass> keyPair, const QString &nickname,
                                               ZVAbstractConnection *connection)
{
    const QString id = connectionId(connection);
    const QString lowered = nickname.toLower();
    // Held over the removal and startTimeout, which both lock again; this works only because the
    // mutex is recursive.
    QMutexLocker locker(&m_temporaryKeyExchangeInfosLock);
    removeTemporaryKeyExchangeInfos(lowered, id);
    auto entry = std::make_shared<Entry>();
    entry->keyPair = std::move(keyPair);
    // The removal may have erased the connection's inner table; operator[] creates it again.
    m_temporaryKeyExchangeInfos[id].insert(lowered, entry);
    startTimeout(entry, lowered, id, QPointer<ZVAbstractConnection>(connection));
    return entry;
}

void FiSHKeyExchanger::startTimeout(const std::weak_ptr<Entry> &pending, const QString &lowered, const QString &id,
                                    const QPointer<ZVAbstractConnection> &connection)
{
    QMutexLocker locker(&m_temporaryKeyExchangeInfosLock);
    // Answered, replaced or timed out meanwhile: nothing to time.
    const std::shared_ptr<Entry> entry = pending.lock();
    if (!entry)
        return;
    // Replacing the timer stops the one running.
    entry->timer = m_clock->repeat(TimeoutSeconds, [this, lowered, id, connection] {
        // The clock gives a repeating timer, but it fires only once: the handler removes the entry
        // that owns it. The bare `this` relies on the timer living in an entry of this object's
        // own table.
        handleKeyExchangeTimeout(lowered, id, connection);
    });
}

std::unique_ptr<dhclass> FiSHKeyExchanger::removeTemporaryKeyExchangeInfos(const QString &nickname,
                                                                          const QString &connectionId)
{
    QMutexLocker locker(&m_temporaryKeyExchangeInfosLock);
    auto table = m_temporaryKeyExchangeInfos.find(connectionId);
    if (table == m_temporaryKeyExchangeInfos.end())
        return nullptr;
    const std::shared_ptr<Entry> entry = table->take(nickname.toLower());
    // Dropping an emptied inner table keeps identifiers of connections without pending exchanges
    // from piling up.
    if (table->isEmpty())
        m_temporaryKeyExchangeInfos.erase(table);
    if (!entry)
        return nullptr;
    // On a time-out this runs inside the timer's own callback, so the callback's captures may be
    // gone once it returns.
    entry->timer.reset();
    return std::move(entry->keyPair);
}

void FiSHKeyExchanger::handleKeyExchangeTimeout(const QString &nickname, const QString &connectionId,
                                                const QPointer<ZVAbstractConnection> &connection)
{
    // Copies: removing the entry destroys the timer and the function holding the arguments.
    const QString lowered = nickname;
    const QString id = connectionId;
    const QPointer<ZVAbstractConnection> guarded = connection;
    // Null means the exchange was already taken out, so no time-out is shown. Otherwise the
    // returned key pair is destroyed right here.
    if (!removeTemporaryKeyExchangeInfos(lowered, id))
        return;
    if (guarded)
        show(lowered, guarded, QStringLiteral("Timed out waiting for key-exchange reply."));
}

void FiSHKeyExchanger::handleRequest(const QString &nickname, ZVAbstractConnection *connection,
                                     const QString &remoteValue)
{
    show(nickname, connection, QStringLiteral("Received key exchange request."));
    std::string publicValue;
    // Each request gets a fresh pair that lives only for this call. A request of our own pending
    // with the same partner stays in the table.
    std::unique_ptr<dhclass> keyPair = newKeyPair(publicValue);
    if (!keyPair) {
        show(nickname, connection, kUnknownError);
        return;
    }
    // The partner's value is checked before we answer: a partner whose value
    // we refuse gets no response, so it never believes the exchange succeeded.
    std::string secret;
    switch (agree(*keyPair, remoteValue, secret)) {
    case Agreement::Malformed:
        show(nickname, connection, QStringLiteral("Malformed request."));
        return;
    case Agreement::Failed:
        show(nickname, connection, kUnknownError);
        return;
    case Agreement::Agreed:
        break;
    }
    sendNotice(connection, nickname, kFinishMarker, publicValue);
    storeKey(nickname, connection, QString::fromStdString(secret));
}

void FiSHKeyExchanger::handleResponse(const QString &nickname, ZVAbstractConnection *connection,
                                      const QString &remoteValue)
{
    // Taken out before the value is checked: a malformed response also ends the exchange, and a
    // second response finds nothing. Without a pending pair the stored key is not touched, so an
    // unrequested response cannot replace it.
    std::unique_ptr<dhclass> keyPair = removeTemporaryKeyExchangeInfos(nickname, connectionId(connection));
    if (!keyPair) {
        show(nickname, connection, QStringLiteral("Received unrequested or too late key exchange response."));
        return;
    }
    std::string secret;
    switch (agree(*keyPair, remoteValue, secret)) {
    case Agreement::Malformed:
        show(nickname, connection, QStringLiteral("Malformed response."));
        return;
    case Agreement::Failed:
        show(nickname, connection, kUnknownError);
        return;
    case Agreement::Agreed:
        break;
    }
    keyPair.reset();
    storeKey(nickname, connection, QString::fromStdString(secret));
}

// Takes one of three routes: a TQConnection receives nickname and key in a single call, another
// connection's open query is updated in place, and otherwise the channel maker is given the key
// along with the new query.
void FiSHKeyExchanger::storeKey(const QString &nickname, ZVAbstractConnection *connection, const QString &key)
{
    if (auto *engineConnection = qobject_cast<TQConnection *>(connection)) {
        engineConnection->addQueryWithName(nickname, key);
    } else if (ZVAbstractChannel *query = connection->queryWithName(nickname)) {
        ZVAbstractAdvancedSettings *settings = query->advancedSettings();
        // A query may have no settings object yet; one is created and attached before the key is
        // written to it.
        if (!settings) {
            settings = ZVAdvancedSettings::advancedSettingsForObject(query);
            query->setAdvancedSettings(settings);
        }
        // The key goes in before the switch, so encryption is never on while the key is still
        // missing or the previous one.
        settings->setBlowfishKey(key);
        settings->setBlowfishEnabled(true);
    } else {
        ZVChannelMaker::sharedInstance()->newQueryWithNicknameBlowfishKeyOnConnectionSelect(nickname, key, connection,
                                                                                          false);
    }
    // Shown last, because show() needs an open query and storing the key may have just made one.
    show(nickname, connection, QStringLiteral("Key exchange completed."));
}

void FiSHKeyExchanger::show(const QString &nickname, ZVAbstractConnection *connection, const QString &text)
{
    // Without a connection or an open query the text is dropped; no query is opened just to show
    // progress.
    if (ZVAbstractChannel *query = connection ? connection->queryWithName(nickname) : nullptr)
        query->echo(text);
}
