#pragma once
// The agent's IRC connection base: the connection model (ZVAbstractConnection)
// joined with the IRC protocol (IRCObjectCore). It answers the protocol's host
// fields from the model and adds nothing else; the connection class derives
// from it and overrides the callbacks of IRCObjectCore.
//
// For subclass authors:
// - Host fields come from the model: nickname (the model's, set only through
//   setNickname, which ignores "" and "*"), encoding (the model's; the
//   protocol keeps an atomic copy for the socket thread, updated on every
//   change of the model key), serverPassword (the server's password),
//   username/realname (the current identity's, else the values set on
//   IRCObjectCore), setMaxTopicLength (also the server's network's
//   "maxTopicLength" when that class declares the property).
// - Hooks to override: echoInConsole (here: the console's echo),
//   showInSelectedChannel (here: the agent's selected chat's echo),
//   assignCurrentIdentity (here: nextIdentity becomes current, without the
//   identity list), chooseRegistrationNickname (IRCObjectCore's: changeNick
//   with the nickname; the identities choose it), connectionDidGoOffline
//   (empty),
//   disconnectWithReason (here: records the reason and closes the socket
//   after the queued writes).
// - writeString() and disconnectWithReason() are declared by both bases with
//   the same signature; the overrides here serve both.
// - The destructor calls shutdown() first (no socket callback or drain thread
//   outlives the subclass part); nilify() does too. A subclass that owns
//   state the callbacks touch calls shutdown() first in its own destructor.
// - Everything but writeString(), isConnected() and the socket delegate runs
//   on the main thread.

#include "agent/engine/protocol/IRCObjectCore.h"
#include "core/model/chats/ZVAbstractConnection.h"

class IRCObject : public ZVAbstractConnection, public IRCObjectCore
{
    Q_OBJECT

public:
    // Encoding UTF-8, no server, proxy settings of their own (off).
    Q_INVOKABLE explicit IRCObject(QObject *parent = nullptr);
    ~IRCObject() override;

    // ---- host fields ---------------------------------------------------------
    QString nickname() const override { return ZVAbstractConnection::nickname(); }
    // Ignores an empty value, "*" and the current value.
    void setNickname(const QString &nickname) override;
    quint64 encoding() const override { return IRCObjectCore::encoding(); }
    void setEncoding(quint64 encoding) override;
    QString serverPassword() const override;
    QString username() const override;
    QString realname() const override;
    void setMaxTopicLength(qint16 length) override;

    // ---- hooks -------------------------------------------------------------------
    void echoInConsole(const QString &text) override;
    void showInSelectedChannel(const QString &text) override;
    void assignCurrentIdentity() override;
    void connectionDidGoOffline() override {}
    void disconnectWithReason(qint32 reason) override;

    // ---- both bases -------------------------------------------------------------
    void writeString(const QString &line) override { IRCObjectCore::writeString(line); }

    // Ends the protocol (shutdown()) before the model drops its references.
    void nilify() override;

    // The front end's edit of the proxy settings: its values go into the
    // connection's proxy object (made when there is none), which keeps its
    // identifier; the next connect uses them.
    void setProxyDictionary(const QVariantMap &dictionary) override;

    // ---- used by the agent's persons -------------------------------------------
    // Writes the components as one unit past flood control, in order with the
    // queued writes: byte arrays as they are, anything else as text in the
    // connection's encoding. Adds no line end.
    virtual void sendRawMessageWithComponents(const QVariantList &components);
    // A NickServ status check of the person (the connection class queues it).
    virtual void addNickservRequest(ZVAbstractPerson *person, bool highPriority) {}
};
