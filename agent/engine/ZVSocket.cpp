/*
 * Writes a connection's bytes from any thread and echoes them to the console in raw mode.
 * writeData() echoes on the calling thread, then writes directly, posts to the socket's thread, or
 * posts and waits while terminating. maskedForEcho() scans the line word by word and changes only
 * the echoed text, not the bytes sent.
 */
#include "agent/engine/ZVSocket.h"

#include "agent/engine/ZVThreadHop.h"
#include "core/utilities/RBEncodingExtensions.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace {

constexpr int kTerminatingWriteWaitMs = 2000;

bool isWordChar(QChar c)
{
    return c != QLatin1Char(' ');
}

// Next blank-separated word of `line` from `from`; `from` moves past it.
QStringView nextWord(const QString &line, qsizetype &from)
{
    while (from < line.size() && line.at(from) == QLatin1Char(' '))
        ++from;
    const qsizetype start = from;
    while (from < line.size() && isWordChar(line.at(from)))
        ++from;
    // The view points into `line` and must not outlive it. At the end of the line it is empty,
    // which is how maskedForEcho() learns that no argument follows.
    return QStringView(line).mid(start, from - start);
}

bool equalsAny(QStringView word, std::initializer_list<const char *> candidates)
{
    for (const char *candidate : candidates) {
        if (word.compare(QLatin1StringView(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString masked(const QString &line, qsizetype keepUpTo)
{
    return line.left(keepUpTo) + QStringLiteral(" ****");
}

} // namespace

ZVSocket::ZVSocket(ZVSocketDelegate *delegate, QObject *parent)
    : RBStreamSocket(delegate, parent), m_socketDelegate(delegate)
{}

ZVSocket::~ZVSocket() = default;

QString ZVSocket::maskedForEcho(const QString &line)
{
    qsizetype at = 0;
    const QStringView command = nextWord(line, at);
    // Everything after the command is hidden, not just one word: "OPER bob pw" becomes "OPER
    // ****". Without an argument the line is returned as it is.
    if (equalsAny(command, {"PASS", "OPER", "AUTHENTICATE"})) {
        const qsizetype commandEnd = at;
        return nextWord(line, at).isEmpty() ? line : masked(line, commandEnd);
    }
    // "NickServ IDENTIFY pw", "NickOP IDENTIFY pw", "AuthServ IDENTIFY pw", "G IDENTIFY pw".
    if (equalsAny(command, {"NICKSERV", "NS", "NICKOP", "AUTHSERV", "G"})) {
        const QStringView verb = nextWord(line, at);
        if (equalsAny(verb, {"IDENTIFY", "REGISTER"})) {
            const qsizetype verbEnd = at;
            return nextWord(line, at).isEmpty() ? line : masked(line, verbEnd);
        }
        return line;
    }
    // "PRIVMSG NickServ :IDENTIFY pw", "PRIVMSG SrvAuth :AUTH nick pw",
    // "PRIVMSG X@service :LOGIN user pw", "PRIVMSG Q@service :AUTH user pw".
    if (equalsAny(command, {"PRIVMSG"})) {
        nextWord(line, at); // target
        // The blanks and the colon are skipped first, or the verb would read ":IDENTIFY" and match
        // nothing. The target is not looked at, so the same text sent to another nickname is
        // masked too.
        while (at < line.size() && line.at(at) == QLatin1Char(' '))
            ++at;
        if (at < line.size() && line.at(at) == QLatin1Char(':'))
            ++at;
        const QStringView verb = nextWord(line, at);
        if (equalsAny(verb, {"IDENTIFY", "REGISTER", "LOGIN", "AUTH"})) {
            const qsizetype verbEnd = at;
            return nextWord(line, at).isEmpty() ? line : masked(line, verbEnd);
        }
    }
    return line;
}

void ZVSocket::writeData(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    if (m_socketDelegate && m_socketDelegate->debug()) {
        QString text = RBEncodingExtensions::bestGuessString(data, m_socketDelegate->encoding());
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        m_socketDelegate->echo(maskedForEcho(text));
    }
    if (QThread::currentThread() == thread()) {
        RBStreamSocket::writeData(data, -1, 0);
        return;
    }
    if (!isTerminating()) {
        // `data` is captured by value, so the bytes outlive this call.
        ZVThreadHop::post(this, [this, data] { RBStreamSocket::writeData(data, -1, 0); });
        return;
    }
    struct Written
    {
        QSemaphore done;
        char edge = 0;
    };
    // Shared with the posted call, which may still run and release the semaphore after the wait
    // has timed out and this function has returned.
    auto written = std::make_shared<Written>();
    ZVThreadHop::post(this, [this, data, written] {
        RBStreamSocket::writeData(data, -1, 0);
        ZV_TSAN_RELEASE(&written->edge);
        written->done.release();
    });
    QThread *socketThread = thread();
    // A thread that is not running would not carry out the posted call, so waiting for it would
    // only cost the full time.
    if (socketThread && socketThread->isRunning() && written->done.tryAcquire(1, kTerminatingWriteWaitMs))
        ZV_TSAN_ACQUIRE(&written->edge);
}
