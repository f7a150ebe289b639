#pragma once
// The one place where received messages, notices and topics meet FiSH: a
// chat's encryption (whether it encrypts, decrypting a text with its key) and
// the DH1080 key exchanger (a private notice that is a key-exchange message).
// Until FiSH is wired in, the default answers "not encrypted" and "not a key
// exchange"; the FiSH code installs its own implementation with setShared().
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

    // The process's seam (a default one until another is installed). The
    // installed object is not owned; null puts the default back.
    static ZVFishSeam *shared();
    static void setShared(ZVFishSeam *seam);
};
