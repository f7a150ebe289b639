#pragma once
// The one place where received messages, notices and topics meet FiSH: a
// chat's encryption (whether it encrypts, decrypting a text with its key) and
// the DH1080 key exchanger (a private notice that is a key-exchange message).
// This base answers "not encrypted" and "not a key exchange"; the process
// uses the engine's FiSH seam (FiSHSeam) unless tests install another.
// Main thread only.

#include <QString>

class ZVAbstractChannel;
class ZVAbstractConnection;

class ZVFishSeam
{
public:
    virtual ~ZVFishSeam();

    // Whether lines of the chat are encrypted with its key.
    virtual bool shouldEncrypt(const ZVAbstractChannel *chat) const;
    // The clear text of `text` with the chat's key; empty when it does not
    // decrypt (the caller keeps the text as received).
    virtual QString decrypt(ZVAbstractChannel *chat, const QString &text);
    // A private notice's text from `nickname`: carries out the key exchange
    // and answers true when it is a key-exchange message, else false.
    virtual bool processKeyExchange(const QString &text, const QString &nickname, ZVAbstractConnection *connection);

    // An outgoing text of the chat: whether to encrypt it; `unencrypted`
    // tells the caller to mark the line as sent in clear (the text may lose
    // a leading "+p ").
    virtual bool shouldEncryptText(const ZVAbstractChannel *chat, QString &text, bool *unencrypted) const;
    // The FiSH text of `plain` (with a final line feed); empty on failure,
    // when the caller sends nothing.
    virtual QString encrypt(const ZVAbstractChannel *chat, const QString &plain);
    // A notice's text from `sender` to `target`: a key-exchange message only
    // when `target` is our nickname on the connection (never a channel notice).
    virtual bool processKeyExchangeNotice(const QString &text, const QString &sender, const QString &target,
                                          ZVAbstractConnection *connection);
    // The chat's FiSH switch or key changed.
    virtual void encryptionSettingDidChange(ZVAbstractChannel *chat);

    // The process's seam (the engine's FiSH seam until another is installed). The
    // installed object is not owned; null puts the default back.
    static ZVFishSeam *shared();
    static void setShared(ZVFishSeam *seam);
};
