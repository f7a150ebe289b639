#pragma once
// FiSH on chats: the shared encoder/decoder between message bytes and FiSH
// text ("+OK ciphertext"), the chat operations that decide when a chat
// encrypts and turn texts into and out of FiSH form, and the engine's FiSH
// seam (installed as the process's ZVFishSeam) that routes the line classes
// here and to the key exchanger. A chat's key is a secret: it is never
// logged or echoed. Main thread only.

#include "agent/engine/fish/ZVFishSeam.h"
#include "core/utilities/observing/RBSharedObject.h"

#include <QByteArray>
#include <QString>

class ZVAbstractChannel;
class ZVAbstractConnection;

class FiSHBlowfish : public RBSharedObject
{
    Q_OBJECT
public:
    // Result codes of decodeData.
    enum Result : int {
        Decrypted = 0,          // the plain text (behind any "[tag] ")
        DecryptedTruncated = 1, // the same after dropping a partial trailing block
        NotMarked = 2,          // no marker: the text unchanged
        NotDecodable = 3,       // marker, but too short or outside the alphabet: the text unchanged
        Failed = 4,             // anything else: no output
    };

    // Initializes the codec (markers "+OK" and "mcps").
    Q_INVOKABLE explicit FiSHBlowfish(QObject *parent = nullptr);
    ~FiSHBlowfish() override;
    static FiSHBlowfish *sharedInstance();

    // "+OK ciphertext\n" of `plain` under `key` (its UTF-8 bytes); false and
    // `out` empty when the key is empty or the codec fails.
    bool encodeData(const QByteArray &plain, QByteArray *out, const QString &key) const;
    // Decodes a received text; `out` is set for codes 0 to 3.
    int decodeData(const QByteArray &data, QByteArray *out, const QString &key) const;
};

// The chat side of FiSH (operations on any chat of the engine).
namespace FiSHChannel {

// True when the chat's advanced settings have FiSH on, with a key or not:
// without one nothing is sent (encrypt() fails) and nothing decrypts.
bool shouldEncrypt(const ZVAbstractChannel *chat);
// FiSH is on for the chat but its key is empty.
bool lacksKey(const ZVAbstractChannel *chat);
// An outgoing text: "+p " at its start is removed, `unencrypted` becomes
// true and the answer is false; otherwise `unencrypted` becomes false and
// the answer is shouldEncrypt(chat).
bool shouldEncrypt(const ZVAbstractChannel *chat, QString &text, bool *unencrypted);
// The FiSH text of `plain` in the connection's encoding, with its final line
// feed (the caller removes it); empty when encryption failed (also for want
// of a key), in which case the caller sends nothing (never the clear text).
QString encrypt(const ZVAbstractChannel *chat, const QString &plain);
// The clear text of a received text (codes 0 and 1); empty otherwise and
// without a key.
QString decrypt(const ZVAbstractChannel *chat, const QString &text);
// The chat's change hook for "advancedSettings.blowfishEnabled" and
// "advancedSettings.blowfishKey": once encryption is on in a joined chat
// that does not hide its topic reply, the topic is asked quietly so that an
// encrypted topic shows decrypted.
void encryptionSettingDidChange(ZVAbstractChannel *chat);

} // namespace FiSHChannel

// The engine's FiSH seam: chats through FiSHChannel, key-exchange notices
// through the shared FiSHKeyExchanger.
class FiSHSeam : public ZVFishSeam
{
public:
    bool shouldEncrypt(const ZVAbstractChannel *chat) const override;
    QString decrypt(ZVAbstractChannel *chat, const QString &text) override;
    bool processKeyExchange(const QString &text, const QString &nickname, ZVAbstractConnection *connection) override;
    bool shouldEncryptText(const ZVAbstractChannel *chat, QString &text, bool *unencrypted) const override;
    QString encrypt(const ZVAbstractChannel *chat, const QString &plain) override;
    bool processKeyExchangeNotice(const QString &text, const QString &sender, const QString &target,
                                  ZVAbstractConnection *connection) override;
    void encryptionSettingDidChange(ZVAbstractChannel *chat) override;
};
