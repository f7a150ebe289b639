#pragma once
// The pieces of a DCC request that need no socket: the tokenizer of a CTCP
// "DCC" argument, the rules that turn an offered file name into a safe base
// name, and the address rules that decide whom we connect to unasked.
//
// The tokenizer reads the CTCP argument alone ("SEND name address port size
// [token][T]"), never the target or sender behind it, so a nickname cannot
// pass for a word of the offer.

#include <QHostAddress>
#include <QString>

#include <optional>

namespace DCCOffer {

enum class Type { Send, Accept, Resume, Chat };

struct Request
{
    Type type = Type::Send;
    QString typeWord;  // as received ("SEND", "send", ...)
    QString name;      // file name, or "chat" / "C H A T"
    bool quoted = false;
    QString address;   // dotted text (SEND and CHAT); empty when there was none
    qint64 port = 0;   // taken modulo 65536; a negative value stays negative
    quint64 size = 0;  // SEND: the offered size; ACCEPT, RESUME: the position
    std::optional<quint64> token;
    bool turbo = false; // SEND: the offer ended in "T" or "<token>T"
    QString arguments;  // the text after the type word, as received

    bool isPassiveOffer() const { return port == 0 && token.has_value(); }
    // CHAT requests: the name is "chat" or "C H A T" in any case.
    bool isChatName() const;
};

// Null for a type other than the four, a malformed address or a word where
// a number belongs. Missing trailing numbers read as 0.
std::optional<Request> parse(const QString &argument);

// The dotted form of a decimal 32-bit address ("3232235777" ->
// "192.168.1.1"), or dotted/colon text unchanged when it is an address;
// null otherwise.
std::optional<QString> addressFromWire(const QString &word);
// The decimal form DCC offers carry; null for anything but IPv4.
std::optional<quint32> decimalIPv4(const QHostAddress &address);

// The offered name as a base name for the download folder: its last path
// component (both "/" and "\" separate), without NUL and control
// characters, a leading "." made "_", at most 255 UTF-8 bytes. Null for "",
// "." and "..".
std::optional<QString> safeFileName(const QString &offered);
// "name (n).ext" (the number before the last extension), kept within 255
// bytes.
QString numberedFileName(const QString &name, int n);

enum class AddressKind { Public, Loopback, Private, LinkLocal, Refused };
// Refused: unspecified, multicast, broadcast, or not an address.
AddressKind addressKind(const QHostAddress &address);
// Whether we may connect to `peer` without asking the user: a public peer,
// or one of the same kind as the IRC server we are connected to.
bool mayConnectUnasked(const QHostAddress &peer, const QHostAddress &server);
// A peer address and port we never connect to.
bool isRefusedPeer(const QHostAddress &peer, qint64 port);

} // namespace DCCOffer
