/*
 * Decides whether a chat encrypts and turns its texts into FiSH form and back. FiSHSeam forwards
 * chat questions to the FiSHChannel functions and key-exchange texts to FiSHKeyExchanger.
 * encrypt() and decrypt() convert between text and bytes in the connection's encoding, while the
 * shared FiSHBlowfish runs the codec on those bytes. Switch, key and encoding are read from the
 * chat on every call, so a changed setting applies from the next text on.
 */
#include "agent/engine/fish/FiSHBlowfish.h"

#include "agent/engine/fish/FiSHKeyExchanger.h"
#include "agent/engine/fish/fish.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/text/RBEncodingExtensions.h"

#include <QLoggingCategory>

#include <sstream>

Q_LOGGING_CATEGORY(lcFiSH, "zerovan.agent.fish")

RB_SHARED_CLASS(FiSHBlowfish);

namespace {

// Independent of the connection's encoding: "é" gives the two bytes C3 A9 on every connection.
std::string keyBytes(const QString &key) { return key.toUtf8().toStdString(); }

quint32 chatEncoding(const ZVAbstractChannel *chat)
{
    const ZVAbstractConnection *connection = chat ? chat->connection() : nullptr;
    return connection ? quint32(connection->encoding()) : RBStringEncoding::UTF8;
}

// Missing settings and an empty key look the same to callers, which test only isEmpty().
QString chatKey(const ZVAbstractChannel *chat)
{
    const ZVAbstractAdvancedSettings *settings = chat ? chat->advancedSettings() : nullptr;
    return settings ? settings->blowfishKey() : QString();
}

} // namespace

// The codec is initialized here, so it is ready before a member function can reach it.
FiSHBlowfish::FiSHBlowfish(QObject *parent) : RBSharedObject(parent) { fish::init(); }

FiSHBlowfish::~FiSHBlowfish() = default;

FiSHBlowfish *FiSHBlowfish::sharedInstance() { return ::sharedInstance<FiSHBlowfish>(); }

bool FiSHBlowfish::encodeData(const QByteArray &plain, QByteArray *out, const QString &key) const
{
    // Cleared before any check, so a caller never finds an earlier result in `out` after a
    // failure.
    if (out)
        out->clear();
    const std::string k = keyBytes(key);
    if (k.empty() || !out)
        return false;
    std::ostringstream stream;
    try {
        // The codec writes to a local stream; `out` is filled only after it reports 0, so partial
        // output from a failed run is dropped.
        if (fish::encode(plain.toStdString(), stream, k, false) != 0)
            return false;
    } catch (const std::exception &) {
        return false;
    }
    *out = QByteArray::fromStdString(stream.str());
    return !out->isEmpty();
}

int FiSHBlowfish::decodeData(const QByteArray &data, QByteArray *out, const QString &key) const
{
    std::string result;
    int code = NotMarked;
    try {
        code = fish::decode(data.toStdString(), result, keyBytes(key));
    } catch (const std::exception &) {
        return Failed;
    }
    switch (code) {
    // These three codes are returned by number, so the codec's values must stay equal to 0, 1 and
    // 2 in Result.
    case fish::Decrypted:
    case fish::DecryptedTruncated:
    case fish::NotMarked:
        break;
    case fish::NotDecodable:
        code = NotDecodable; // the codec's 4 is this layer's 3
        break;
    // An unlisted code must not slip through: a codec 3 returned as it is would read as
    // NotDecodable here. `out` is left untouched on this path.
    default:
        return Failed;
    }
    if (out)
        *out = QByteArray::fromStdString(result);
    return code;
}

namespace FiSHChannel {

bool shouldEncrypt(const ZVAbstractChannel *chat)
{
    // Fails closed: a chat with encryption on whose key is missing (lost
    // with a credential store, or never set) still counts as encrypted, so
    // nothing typed leaves in clear and nothing received passes as decrypted.
    const ZVAbstractAdvancedSettings *settings = chat ? chat->advancedSettings() : nullptr;
    return settings && settings->blowfishEnabled();
}

bool lacksKey(const ZVAbstractChannel *chat)
{
    return shouldEncrypt(chat) && chatKey(chat).isEmpty();
}

// The override works on `text` in place: "+p hello" becomes "hello" and goes out in clear even
// when the chat encrypts. The space is part of the prefix, and only one prefix is removed.
bool shouldEncrypt(const ZVAbstractChannel *chat, QString &text, bool *unencrypted)
{
    if (text.startsWith(QLatin1String("+p "))) {
        text.remove(0, 3);
        if (unencrypted)
            *unencrypted = true;
        return false;
    }
    // False means only that no "+p " was given; the chat may still not encrypt.
    if (unencrypted)
        *unencrypted = false;
    return shouldEncrypt(chat);
}

QString encrypt(const ZVAbstractChannel *chat, const QString &plain)
{
    if (chatKey(chat).isEmpty()) {
        qCWarning(lcFiSH).noquote() << QStringLiteral("Message encryption failed: no key. The message was not sent.");
        return QString(QLatin1String(""));
    }
    const quint32 encoding = chatEncoding(chat);
    QByteArray encrypted;
    const std::optional<QByteArray> bytes = RBEncodingExtensions::bestGuessData(plain, encoding);
    // Text that has no bytes in this encoding stops here, before the codec is called.
    if (!bytes || !FiSHBlowfish::sharedInstance()->encodeData(*bytes, &encrypted, chatKey(chat))) {
        qCWarning(lcFiSH).noquote() << QStringLiteral("Message encryption failed. The message was not sent.");
        return QString(QLatin1String(""));
    }
    return RBEncodingExtensions::bestGuessString(encrypted, encoding);
}

QString decrypt(const ZVAbstractChannel *chat, const QString &text)
{
    const QString key = chatKey(chat);
    if (key.isEmpty())
        return QString();
    const quint32 encoding = chatEncoding(chat);
    const std::optional<QByteArray> bytes = RBEncodingExtensions::bestGuessData(text, encoding);
    if (!bytes)
        return QString();
    QByteArray plain;
    const int code = FiSHBlowfish::sharedInstance()->decodeData(*bytes, &plain, key);
    switch (code) {
    case FiSHBlowfish::Decrypted:
    case FiSHBlowfish::DecryptedTruncated:
        return RBEncodingExtensions::bestGuessString(plain, encoding);
    // decodeData hands back the unchanged text for the first two codes; it is discarded so that an
    // empty answer tells the caller nothing was decrypted.
    case FiSHBlowfish::NotMarked:
    case FiSHBlowfish::NotDecodable:
    case FiSHBlowfish::Failed:
        return QString();
    // decodeData returns only the five Result values, so this is reached only if one is added
    // without a case here.
    default:
        qCWarning(lcFiSH) << "Unexpected/unknown blowfish result.";
        return QString();
    }
}

void encryptionSettingDidChange(ZVAbstractChannel *chat)
{
    // Without a key the topic would only show as received: nothing to ask.
    if (chat && shouldEncrypt(chat) && !lacksKey(chat) && chat->status() == ZVStatusJoined && !chat->hideTopicReply())
        chat->quietlyAskTopic();
}

} // namespace FiSHChannel

bool FiSHSeam::shouldEncrypt(const ZVAbstractChannel *chat) const { return FiSHChannel::shouldEncrypt(chat); }

QString FiSHSeam::decrypt(ZVAbstractChannel *chat, const QString &text) { return FiSHChannel::decrypt(chat, text); }

bool FiSHSeam::processKeyExchange(const QString &text, const QString &nickname, ZVAbstractConnection *connection)
{
    // No target is passed on this route, so our nickname is not compared; processKeyExchangeNotice
    // does that check.
    return FiSHKeyExchanger::sharedInstance()->processPrivateMessage(text, nickname, connection);
}

bool FiSHSeam::shouldEncryptText(const ZVAbstractChannel *chat, QString &text, bool *unencrypted) const
{
    return FiSHChannel::shouldEncrypt(chat, text, unencrypted);
}

QString FiSHSeam::encrypt(const ZVAbstractChannel *chat, const QString &plain) { return FiSHChannel::encrypt(chat, plain); }

bool FiSHSeam::processKeyExchangeNotice(const QString &text, const QString &sender, const QString &target,
                                        ZVAbstractConnection *connection)
{
    return FiSHKeyExchanger::sharedInstance()->processPrivateNotice(text, sender, target, connection);
}

void FiSHSeam::encryptionSettingDidChange(ZVAbstractChannel *chat) { FiSHChannel::encryptionSettingDidChange(chat); }
