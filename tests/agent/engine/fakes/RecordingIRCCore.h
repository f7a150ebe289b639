#pragma once
// The IRC protocol object with every callback recorded as a text such as
// "messageReceived(hello|#chan|n!u@h)" (a missing value shows as "-"), and
// its console echoes, selected-chat notices and low-level writes kept. A test
// may make a callback throw, intercept writeString(), or pretend to be
// connected.

#include "agent/engine/protocol/IRCObjectCore.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

class RecordingIRCCore : public IRCObjectCore
{
public:
    struct Write
    {
        double time = 0; // the core's clock when the bytes went to the socket
        QByteArray bytes;
    };

    RecordingIRCCore();
    ~RecordingIRCCore() override;

    QStringList events;   // callbacks, in order
    QStringList console;  // echoInConsole
    QStringList selected; // showInSelectedChannel
    QStringList written;  // writeString lines while intercepting
    QList<int> disconnectReasons;

    // writeString() records the line instead of sending it.
    bool interceptWriteString = false;
    // Answers isConnected() instead of the socket.
    std::optional<bool> connectedOverride;
    // Called with each callback's text before it is recorded; may throw.
    std::function<void(const QString &)> beforeRecording;

    QList<Write> writes() const;
    // The low-level writes as text lines without CR LF.
    QStringList writtenLines() const;
    // How many of `selected` equal the localized "Components" text of `key`.
    int noticeCount(const QString &key) const;

    bool isConnected() const override;
    void writeString(const QString &line) override;
    void writeDataLowLevel(const QByteArray &data) override;
    void echoInConsole(const QString &text) override { console.append(text); }
    void showInSelectedChannel(const QString &text) override { selected.append(text); }
    void disconnectWithReason(qint32 reason) override;

    void registeredWithServer() override;
    void resetCycle() override;
    void couldNotRegister(const QString &reason) override;
    void newNickNeededWhileRegistering() override;
    void numericCommandReceived(const QString &command, const QStringList &params,
                                const IRCPrefix &from) override;
    void nickChangedTo(const QString &nickname, const IRCPrefix &from) override;
    void channelJoined(const QString &channel, const IRCPrefix &from) override;
    void channelParted(const QString &channel, const std::optional<QString> &message,
                       const IRCPrefix &from) override;
    void quitIRCWithMessage(const QString &message, const IRCPrefix &from) override;
    void topicChangedTo(const QString &topic, const QString &channel, const IRCPrefix &from) override;
    void messageReceived(const QString &text, const QString &to, const IRCPrefix &from) override;
    void noticeReceived(const QString &text, const QString &to, const IRCPrefix &from) override;
    void actionReceived(const QString &text, const QString &to, const IRCPrefix &from) override;
    void CTCPRequestReceived(const QString &word, const std::optional<QString> &argument, const QString &to,
                             const IRCPrefix &from) override;
    void CTCPReplyReceived(const QString &word, const std::optional<QString> &argument, const QString &to,
                           const IRCPrefix &from) override;
    void modeChanged(const QString &mode, const QString &target, const QStringList &params,
                     const IRCPrefix &from) override;
    void userKicked(const QString &nickname, const QString &channel, const std::optional<QString> &reason,
                    const IRCPrefix &from) override;
    void invitedTo(const QString &channel, const IRCPrefix &from) override;
    void gotKilledOn(const QString &nickname, const QString &reason) override;
    void pingReceivedWithArgument(const QString &argument, const IRCPrefix &from) override;
    void pongReceivedWithArgument(const QString &argument, const IRCPrefix &from) override;
    void wallopsReceived(const QString &text, const IRCPrefix &from) override;
    void errorReceived(const QString &text) override;

private:
    void record(const QString &name, const QStringList &arguments);

    mutable std::mutex m_writesLock;
    QList<Write> m_writes;
};
