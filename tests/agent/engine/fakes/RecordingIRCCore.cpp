/*
 * Turns the protocol core's callbacks into text through record(), which formats the name and
 * arguments, runs the test's hook and appends to events. Only registeredWithServer, resetCycle and
 * couldNotRegister go on to the base class after recording; the other recorded callbacks end here.
 * Low-level writes and disconnects are noted first and then passed on, while writeString either
 * keeps the line or passes it on. The write list has its own mutex; the other lists are used
 * without one.
 */
#include "RecordingIRCCore.h"

#include "core/utilities/text/ZVStringTables.h"

namespace {
// A present but empty string stays empty, so a test can tell it from a missing one.
QString shown(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("-");
}
// Commas without spaces: a and b give [a,b], an empty list gives [].
QString shown(const QStringList &list)
{
    return QLatin1Char('[') + list.join(QLatin1Char(',')) + QLatin1Char(']');
}
} // namespace

RecordingIRCCore::RecordingIRCCore() = default;

RecordingIRCCore::~RecordingIRCCore()
{
    // Must run here, while m_writes, its lock and these overrides still exist; in the base
    // destructor they would be gone.
    shutdown();
}

QList<RecordingIRCCore::Write> RecordingIRCCore::writes() const
{
    // The copy is taken under the lock, so callers can walk it while further writes are recorded.
    std::lock_guard<std::mutex> locker(m_writesLock);
    return m_writes;
}

QStringList RecordingIRCCore::writtenLines() const
{
    QStringList lines;
    for (const Write &write : writes()) {
        QByteArray bytes = write.bytes;
        // Only one line end is cut, so a write holding several lines stays one entry with its
        // inner CR LF.
        if (bytes.endsWith("\r\n"))
            bytes.chop(2);
        lines.append(QString::fromUtf8(bytes));
    }
    return lines;
}

int RecordingIRCCore::noticeCount(const QString &key) const
{
    // Compares whole entries: a notice that merely contains the text is not counted.
    return int(selected.count(ZVStringTables::components(key)));
}

bool RecordingIRCCore::isConnected() const
{
    // An override of false counts too: the optional is tested for having a value, not for what it
    // holds.
    return connectedOverride ? *connectedOverride : IRCObjectCore::isConnected();
}

void RecordingIRCCore::writeString(const QString &line)
{
    // An intercepted line never enters the base class, so this call adds nothing to writes().
    if (interceptWriteString)
        written.append(line);
    else
        IRCObjectCore::writeString(line);
}

void RecordingIRCCore::writeDataLowLevel(const QByteArray &data)
{
    {
        // The inner block frees the lock before the base call, so writes() need not wait for the
        // socket work. Recording first puts the entry in the list before the base class acts on
        // it.
        std::lock_guard<std::mutex> locker(m_writesLock);
        m_writes.append(Write{clock()->now(), data});
    }
    IRCObjectCore::writeDataLowLevel(data);
}

void RecordingIRCCore::disconnectWithReason(qint32 reason)
{
    disconnectReasons.append(reason);
    IRCObjectCore::disconnectWithReason(reason);
}

void RecordingIRCCore::record(const QString &name, const QStringList &arguments)
{
    // For example, the name errorReceived with the argument "bye" gives errorReceived(bye). A bar
    // inside an argument is not escaped.
    const QString text = name + QLatin1Char('(') + arguments.join(QLatin1Char('|')) + QLatin1Char(')');
    // If the hook throws, the append below is skipped and the exception leaves through the
    // callback, so the event is missing from events and a forwarding callback does not reach its
    // base version.
    if (beforeRecording)
        beforeRecording(text);
    events.append(text);
}

void RecordingIRCCore::registeredWithServer()
{
    // Recorded before the base call, so callbacks raised by the base version come later in events.
    record(QStringLiteral("registeredWithServer"), {});
    IRCObjectCore::registeredWithServer();
}

void RecordingIRCCore::resetCycle()
{
    record(QStringLiteral("resetCycle"), {});
    IRCObjectCore::resetCycle();
}

void RecordingIRCCore::couldNotRegister(const QString &reason)
{
    record(QStringLiteral("couldNotRegister"), {reason});
    IRCObjectCore::couldNotRegister(reason);
}

void RecordingIRCCore::newNickNeededWhileRegistering()
{
    // The base version is not called, so the request is recorded and nothing else follows from it
    // here.
    record(QStringLiteral("newNickNeededWhileRegistering"), {});
}

void RecordingIRCCore::numericCommandReceived(const QString &command, const QStringList &params,
                                              const IRCPrefix &from)
{
    // The parameters form one bracketed argument: command 001 with a and b starts
    // numericCommandReceived(001|[a,b]|.
    record(QStringLiteral("numericCommandReceived"), {command, shown(params), shown(from)});
}

void RecordingIRCCore::nickChangedTo(const QString &nickname, const IRCPrefix &from)
{
    record(QStringLiteral("nickChangedTo"), {nickname, shown(from)});
}

void RecordingIRCCore::channelJoined(const QString &channel, const IRCPrefix &from)
{
    record(QStringLiteral("channelJoined"), {channel, shown(from)});
}

void RecordingIRCCore::channelParted(const QString &channel, const std::optional<QString> &message,
                                     const IRCPrefix &from)
{
    // A part without a message has "-" between the bars, one with an empty message has nothing
    // there.
    record(QStringLiteral("channelParted"), {channel, shown(message), shown(from)});
}

void RecordingIRCCore::quitIRCWithMessage(const QString &message, const IRCPrefix &from)
{
    record(QStringLiteral("quitIRCWithMessage"), {message, shown(from)});
}

void RecordingIRCCore::topicChangedTo(const QString &topic, const QString &channel, const IRCPrefix &from)
{
    record(QStringLiteral("topicChangedTo"), {topic, channel, shown(from)});
}

void RecordingIRCCore::messageReceived(const QString &text, const QString &to, const IRCPrefix &from)
{
    record(QStringLiteral("messageReceived"), {text, to, shown(from)});
}

void RecordingIRCCore::noticeReceived(const QString &text, const QString &to, const IRCPrefix &from)
{
    record(QStringLiteral("noticeReceived"), {text, to, shown(from)});
}

void RecordingIRCCore::actionReceived(const QString &text, const QString &to, const IRCPrefix &from)
{
    record(QStringLiteral("actionReceived"), {text, to, shown(from)});
}

void RecordingIRCCore::CTCPRequestReceived(const QString &word, const std::optional<QString> &argument,
                                           const QString &to, const IRCPrefix &from)
{
    record(QStringLiteral("CTCPRequestReceived"), {word, shown(argument), to, shown(from)});
}

void RecordingIRCCore::CTCPReplyReceived(const QString &word, const std::optional<QString> &argument,
                                         const QString &to, const IRCPrefix &from)
{
    record(QStringLiteral("CTCPReplyReceived"), {word, shown(argument), to, shown(from)});
}

void RecordingIRCCore::modeChanged(const QString &mode, const QString &target, const QStringList &params,
                                   const IRCPrefix &from)
{
    record(QStringLiteral("modeChanged"), {mode, target, shown(params), shown(from)});
}

void RecordingIRCCore::userKicked(const QString &nickname, const QString &channel,
                                  const std::optional<QString> &reason, const IRCPrefix &from)
{
    record(QStringLiteral("userKicked"), {nickname, channel, shown(reason), shown(from)});
}

void RecordingIRCCore::invitedTo(const QString &channel, const IRCPrefix &from)
{
    record(QStringLiteral("invitedTo"), {channel, shown(from)});
}

void RecordingIRCCore::gotKilledOn(const QString &nickname, const QString &reason)
{
    record(QStringLiteral("gotKilledOn"), {nickname, reason});
}

void RecordingIRCCore::pingReceivedWithArgument(const QString &argument, const IRCPrefix &from)
{
    record(QStringLiteral("pingReceivedWithArgument"), {argument, shown(from)});
}

void RecordingIRCCore::pongReceivedWithArgument(const QString &argument, const IRCPrefix &from)
{
    record(QStringLiteral("pongReceivedWithArgument"), {argument, shown(from)});
}

void RecordingIRCCore::wallopsReceived(const QString &text, const IRCPrefix &from)
{
    record(QStringLiteral("wallopsReceived"), {text, shown(from)});
}

void RecordingIRCCore::errorReceived(const QString &text)
{
    record(QStringLiteral("errorReceived"), {text});
}
