#pragma once
// The agent's entry point for DCC: reads the CTCP "DCC" requests peers
// send (new file and chat offers, the answers to our passive offers,
// RESUME and ACCEPT), starts our own sends and chats, and feeds the lines of
// direct chats back into their IRC connection as private messages.
//
// A request is matched only against transfers and chats of the same
// sender; the ignore rules see the sender's full mask. We connect unasked
// (autoReceive, autoChat) only to a public peer or one of the same kind as
// our IRC server; anything else waits for the user.
//
// A peer can offer at will, so what offers cost is bounded: at most
// WaitingPerSender file offers wait per sender and WaitingInAll in all (a new
// one drops the oldest, with one line in the console for a run of drops), and
// auto-receive starts a download only while fewer than ActivePerSender of
// the sender's and ActiveInAll in all are under way; the others wait as offers.
// Chat offers wait one per sender and ChatsWaitingInAll in all, dropped the
// same way.

#include "core/utilities/observing/RBSharedObject.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QVariantList>

class ZVAbstractConnection;
class ZVAbstractPerson;
class ZVAbstractTransfer;
class ZVDirectChatConnection;
class ZVIRCDownloadFileTransfer;
class ZVPerson;

class DCCSupport : public RBSharedObject
{
    Q_OBJECT
public:
    static constexpr int WaitingPerSender = 10;
    static constexpr int WaitingInAll = 200;
    static constexpr int ActivePerSender = 2;
    static constexpr int ActiveInAll = 10;
    static constexpr int ChatsWaitingInAll = 50;

    DCCSupport();
    static DCCSupport *shared();

    // A CTCP "DCC" request: its argument, the sender's full mask.
    void requestReceived(const QString &argument, const QString &fromMask, ZVAbstractConnection *connection);

    // Our side: a file send, a chat offer (the person is the peer; ownership
    // passes to the new transfer or chat), a line over a chat.
    void sendFile(const QString &path, ZVAbstractPerson *person);
    void startChat(ZVAbstractPerson *person, bool passively);
    void sendChatMessage(QObject *chat, const QString &text, quint64 encoding, bool asAction);

    // A received chat line (main thread): into the connection as a private
    // message from the peer.
    void chatGotMessage(ZVDirectChatConnection *chat, const QByteArray &message, bool action);

    // The local and the server's address of a connection's IRC socket (null
    // while it has none).
    static QHostAddress localAddressOf(ZVAbstractConnection *connection);
    static QHostAddress serverAddressOf(ZVAbstractConnection *connection);

private:
    ZVPerson *personFromMask(const QString &mask, ZVAbstractConnection *connection) const;
    // Makes room for one more waiting offer from `nick`: drops the oldest.
    void boundWaitingOffers(const QString &nick, ZVAbstractConnection *connection);
    // Makes room for one more waiting chat offer: drops the oldest.
    void boundWaitingChats(ZVAbstractConnection *connection);
    // Whether auto-receive may start one more download from `nick`.
    bool mayStartAnother(const QString &nick) const;

    // File offers in the order they came, those still waiting among them.
    QList<QPointer<ZVIRCDownloadFileTransfer>> m_offers;
    bool m_droppingOffers = false;
    // Chat offers from peers in the order they came, those still waiting
    // among them.
    QList<QPointer<ZVDirectChatConnection>> m_chatOffers;
    bool m_droppingChats = false;
};

// Every transfer of every connection (the handshake snapshot's "transfers").
class DCCController
{
public:
    static QList<ZVAbstractTransfer *> allTransfers();
    static QVariantList allTransferDictionaries();
};
