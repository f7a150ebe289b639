#pragma once
// The address a DCC offer that makes us listen tells the peer, as the
// decimal number offers carry: the setting "dccAddress", else the public
// address the port mapper learnt, else the answer of the https service of
// "dccAddressService" (3 s, a strict IPv4 reply, cached), else the local
// address of our IRC socket. Answers on the main thread, never blocking it.

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>

// `done` runs on the main thread with the decimal address, unless `context`
// went away first.
void ZVDCCFriendlyAddress(const QHostAddress &localFallback, QObject *context, std::function<void(const QString &)> done);

namespace ZVDCCFriendly {
// The public address the port mapper reports (null: none).
void setMappedPublicAddress(const QHostAddress &address);
QHostAddress mappedPublicAddress();
// A reply body of the address service, read strictly: dotted IPv4 and
// surrounding white space only.
QHostAddress parseServiceReply(const QByteArray &body);
// The decimal form of an address text, or the text itself when it is not IPv4.
QString offerForm(const QHostAddress &address);
void clearCache();
} // namespace ZVDCCFriendly
