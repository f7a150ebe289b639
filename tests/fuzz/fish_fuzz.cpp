// FiSH: received texts decode under any key without harm, and a text
// encoded under a key decodes to itself (less the bytes a line cannot
// carry); both base64 forms give back what they encoded; a DH1080 public
// value is taken only when it is in range, and then agrees to a key; and
// key-exchange notices reach the agent's exchanger, which never takes one
// addressed to a channel.
//
// Input: one byte n, a key of n % 80 bytes, then the message.

#include "FuzzSupport.h"

#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/fish/FiSHBlowfish.h"
#include "agent/engine/fish/FiSHKeyExchanger.h"
#include "agent/engine/fish/dh1080.h"
#include "agent/engine/fish/fish.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"

#include <string>

namespace {

ZVAbstractConnection *g_connection = nullptr;
dhclass *g_ours = nullptr;

std::string withoutBadBytes(std::string text)
{
    remove_bad_chars(text);
    return text;
}

void checkCodec(const QByteArray &message, const QString &key)
{
    FiSHBlowfish *codec = FiSHBlowfish::sharedInstance();
    QByteArray out;
    const int code = codec->decodeData(message, &out, key);
    zvfuzz::check(code >= FiSHBlowfish::Decrypted && code <= FiSHBlowfish::Failed, "a known result");

    // An empty text has no block to encrypt (and is never sent).
    if (message.isEmpty())
        return;
    QByteArray encoded;
    if (!codec->encodeData(message, &encoded, key)) {
        zvfuzz::check(key.isEmpty(), "a text encodes under any key that is not empty");
        return;
    }
    zvfuzz::check(encoded.startsWith("+OK ") && encoded.endsWith('\n'), "an encoded text is one marked line");
    encoded.chop(1);
    QByteArray decoded;
    zvfuzz::check(codec->decodeData(encoded, &decoded, key) == FiSHBlowfish::Decrypted, "an encoded text decodes");
    if (decoded.toStdString() != withoutBadBytes(message.toStdString()))
        zvfuzz::fail(QStringLiteral("decode(encode(x)) is not x"));
}

void checkBase64(const std::string &bytes)
{
    std::string text;
    fish::base64encode(bytes, text);
    std::string back;
    fish::base64decode(text, back);
    zvfuzz::check(back == bytes, "standard base64 gives back what it encoded");

    std::string dh = bytes;
    dh_base64encode(dh);
    dh_base64decode(dh);
    zvfuzz::check(dh == bytes, "DH1080 base64 gives back what it encoded");
}

void checkPublicValue(const std::string &text)
{
    std::string value = text;
    dh_base64decode(value);
    if (value.empty())
        return;
    if (!g_ours->set_her_key(value))
        return;
    zvfuzz::check(g_ours->compute(), "a value taken agrees to a key");
    std::string secret;
    g_ours->get_secret(secret);
    zvfuzz::check(secret.size() == 43, "a FiSH key is 43 characters");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    zvfuzz::startAgent();
    g_connection = ZVConnectionMaker::sharedInstance()
                       ->newConnectionWithHostnamePort(QStringLiteral("127.0.0.1"), 6667)
                       .connection;
    if (!g_connection)
        zvfuzz::fail(QStringLiteral("no connection"));
    g_connection->setNickname(QStringLiteral("fuzzer"));
    g_ours = new dhclass;
    if (!g_ours->generate())
        zvfuzz::fail(QStringLiteral("no key pair"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t keyLength = std::min<size_t>(data[0] % 80, size - 1);
    const QByteArray keyBytes = zvfuzz::bytes(data + 1, keyLength);
    const QByteArray message = zvfuzz::bytes(data + 1 + keyLength, size - 1 - keyLength);
    const QString key = QString::fromUtf8(keyBytes);

    checkCodec(message, key);
    checkBase64(message.toStdString());
    checkPublicValue(message.toStdString());

    const QString text = QString::fromUtf8(message);
    FiSHKeyExchanger *exchanger = FiSHKeyExchanger::sharedInstance();
    zvfuzz::check(!exchanger->processPrivateNotice(text, key, QStringLiteral("#fuzz"), g_connection),
                  "a channel notice is never a key exchange");
    exchanger->processPrivateNotice(text, key.isEmpty() ? QStringLiteral("peer") : key, QStringLiteral("fuzzer"),
                                    g_connection);
    // What the exchanger showed: its lines wait for a pass of the main loop
    // that a fuzz run never makes, and a completed exchange leaves a query
    // per peer; both go, so that each input starts as the first did.
    TQAgentLine::runPendingDisplays();
    const QList<ZVAbstractChannel *> chats(g_connection->channels().begin(), g_connection->channels().end());
    for (ZVAbstractChannel *chat : chats)
        if (chat && chat->isQuery())
            g_connection->removeChannel(chat);
    TQAgentLine::runPendingDisplays();
    return 0;
}
