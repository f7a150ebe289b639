/*
 * Keeps one process per identifier and data folder and carries short messages to it from later
 * ones. In the running instance, acquire() takes the lock and then listens; serve() collects each
 * connection's bytes through take() until an empty line ends the message, answers, and lets
 * handle() turn it into signals. In a later instance, handOver() builds that message and waits for
 * the answer. Both ends filter with the same accepted schemes and extensions, so these must be set
 * first: while the lists are empty, only a request to show gets through.
 */
#include "core/shell/HMInstanceGuard.h"

#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "show" or "open", then a URL or an absolute path a line, then an empty
// line; answered "ok".
const QByteArray kShow = QByteArrayLiteral("show");
const QByteArray kOpen = QByteArrayLiteral("open");
const QByteArray kEnd = QByteArrayLiteral("\n\n");
const QByteArray kOK = QByteArrayLiteral("ok\n");
// The verb with some room, 16 lines of 2048 bytes plus a line feed each, and the two closing line
// feeds: 8 + 32784 + 2 = 32794 bytes.
constexpr qsizetype kMaxMessage = 8 + HMInstanceGuard::kMaxURLs * (HMInstanceGuard::kMaxURLBytes + 1) + 2;
// A peer that says nothing useful is dropped after this long.
constexpr int kServeTimeout = 5000;

// $XDG_RUNTIME_DIR, else a folder of our own (0700, ours) in the temporary folder.
QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    const QString own = QDir::temp().filePath(QStringLiteral("zerovan-runtime-%1").arg(::getuid()));
    // A folder left by an earlier run is fine here, because the checks below decide whether it is
    // used.
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return QDir::tempPath();
    struct stat info = {};
    // lstat() does not follow links, so a link in this place fails S_ISDIR. A folder of mode 0755
    // fails too, as 0755 & 0077 leaves 0055. In both cases the plain temporary folder is used.
    if (::lstat(QFile::encodeName(own).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 0077) != 0)
        return QDir::tempPath();
    return own;
}

QString baseName(const QString &identifier)
{
    // Cleaned first, so that "/a/b/" and "/a/b" hash alike and both processes arrive at the same
    // names.
    const QByteArray folder = QDir::cleanPath(ZVStyleExtensions::dataFolder()).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    QString safe = identifier;
    for (QChar &c : safe) {
        // Keeps the identifier to one file name: "my/app" becomes "my_app".
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'_')
            c = u'_';
    }
    return QDir(runtimeFolder()).filePath(safe + u'-' + QString::fromLatin1(hash));
}

// The message format has one entry per line, so a line feed inside an entry would split it in two.
// The length is counted in UTF-8 bytes, as sent, not in characters.
bool plainLine(const QString &text)
{
    if (text.isEmpty() || text.toUtf8().size() > HMInstanceGuard::kMaxURLBytes)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool acceptable(const QString &text, const QStringList &schemes)
{
    if (!plainLine(text))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && schemes.contains(url.scheme().toLower());
}

// The absolute form of a path with one of the extensions (a bundle may end
// in "/"); empty for anything else.
QString acceptablePath(const QString &argument, const QStringList &extensions)
{
    // Leaves out command-line options and anything that looks like a URL; those go through
    // acceptable() instead.
    if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')) || argument.contains(QLatin1String("://")))
        return QString();
    QString path = QDir::isAbsolutePath(argument) ? argument : QDir::current().absoluteFilePath(argument);
    // Has to come before the suffix is read: with its closing "/" a bundle path has an empty file
    // name and so no suffix.
    path = QDir::cleanPath(path);
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty() || !extensions.contains(suffix, Qt::CaseInsensitive) || !plainLine(path))
        return QString();
    return path;
}

} // namespace

HMInstanceGuard::HMInstanceGuard(const QString &identifier, QObject *parent)
    : QObject(parent), m_identifier(identifier)
{
}

HMInstanceGuard::~HMInstanceGuard()
{
    // The server goes first, while the lock is still held. Closing it removes the socket file,
    // which could otherwise already be that of a new instance.
    delete m_server;
    delete m_lock;
}

QString HMInstanceGuard::socketPath(const QString &identifier) { return baseName(identifier) + QStringLiteral(".sock"); }
QString HMInstanceGuard::lockPath(const QString &identifier) { return baseName(identifier) + QStringLiteral(".lock"); }

bool HMInstanceGuard::acquire()
{
    if (m_server)
        return true;
    if (!m_lock) {
        QDir().mkpath(QFileInfo(lockPath(m_identifier)).absolutePath());
        m_lock = new QLockFile(lockPath(m_identifier));
        // Only a lock whose owner is gone counts as stale, however old.
        m_lock->setStaleLockTime(0);
    }
    // Does not wait. After a failure m_lock is kept, so a later acquire() can try again with it.
    if (!m_lock->tryLock(0))
        return false;
    auto *server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(m_identifier);
    // Whatever is left there belongs to an instance that is gone: we hold the lock.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        delete server;
        // Without a socket no later instance could reach this one, so the lock is given back too.
        m_lock->unlock();
        return false;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
            // Counted from the connection, not from the last byte, so a slow sender gains no time.
            // With the socket as context, the timer does nothing once the socket is deleted.
            QTimer::singleShot(kServeTimeout, socket, [socket] { socket->abort(); });
        }
    });
    return true;
}

QStringList HMInstanceGuard::acceptableURLs(const QStringList &arguments) const
{
    QStringList urls;
    for (const QString &argument : arguments) {
        if (urls.size() == kMaxURLs)
            break;
        if (acceptable(argument, m_schemes))
            urls << argument;
    }
    return urls;
}

QStringList HMInstanceGuard::acceptablePaths(const QStringList &arguments) const
{
    QStringList paths;
    for (const QString &argument : arguments) {
        if (paths.size() == kMaxURLs)
            break;
        if (const QString path = acceptablePath(argument, m_extensions); !path.isEmpty())
            paths << path;
    }
    return paths;
}

void HMInstanceGuard::serve(QLocalSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    // Reads at most one byte beyond the limit, which is enough for take() to notice a message that
    // is too long.
    const QByteArray bytes = socket->read(kMaxMessage + 1 - buffer.size());
    switch (take(buffer, bytes)) {
    case Intake::More:
        return;
    case Intake::Refused:
        socket->abort();
        return;
    case Intake::Complete:
        break;
    }
    // Moved out because the next line makes the reference `buffer` invalid. The answer is written
    // before handle() runs, so "ok" confirms receipt and not that anything was opened.
    const QByteArray message = std::move(buffer);
    m_buffers.remove(socket);
    socket->write(kOK);
    socket->disconnectFromServer();
    handle(message);
}

HMInstanceGuard::Intake HMInstanceGuard::take(QByteArray &buffer, QByteArrayView bytes)
{
    // With 32790 bytes held and 100 arriving, only 5 are added; the size of 32795 is then over the
    // limit and the message is refused.
    buffer.append(bytes.first(std::min(bytes.size(), kMaxMessage + 1 - buffer.size())));
    if (buffer.size() > kMaxMessage)
        return Intake::Refused;
    return buffer.contains(kEnd) ? Intake::Complete : Intake::More;
}

void HMInstanceGuard::handle(const QByteArray &message)
{
    // "open\nx:a\n/p/f\n\n" gives the lines "open", "x:a" and "/p/f". An unknown first line
    // matches neither branch and is ignored.
    const QList<QByteArray> lines = message.left(message.indexOf(kEnd)).split('\n');
    if (lines.first() == kShow && lines.size() == 1) {
        Q_EMIT showRequested();
    } else if (lines.first() == kOpen) {
        QStringList texts;
        QStringList absolute;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString text = QString::fromUtf8(lines.at(i));
            // Never resolved against this instance's folder.
            (text.startsWith(QLatin1Char('/')) ? absolute : texts) << text;
        }
        const QStringList urls = acceptableURLs(texts);
        const QStringList paths = acceptablePaths(absolute);
        if (!urls.isEmpty())
            Q_EMIT urlsReceived(urls);
        if (!paths.isEmpty())
            Q_EMIT pathsReceived(paths);
        // When the filters leave nothing, the request still brings the program forward.
        if (urls.isEmpty() && paths.isEmpty())
            Q_EMIT showRequested();
    }
}

bool HMInstanceGuard::handOver(const QStringList &arguments, int msecs)
{
    // URLs come first, so the limit cuts paths before them: 10 URLs and 10 paths travel as 10 URLs
    // and 6 paths.
    const QStringList accepted = (acceptableURLs(arguments) + acceptablePaths(arguments)).mid(0, kMaxURLs);
    QByteArray message = accepted.isEmpty() ? kShow : kOpen;
    for (const QString &url : accepted)
        message += '\n' + url.toUtf8();
    message += kEnd;

    // One time limit for connecting and answering together: if connecting takes 1500 of 2000 ms,
    // 500 are left for the answer.
    const QDeadlineTimer deadline(msecs);
    QLocalSocket socket;
    socket.connectToServer(socketPath(m_identifier));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(message);
    // Waiting for the answer sends what is left of the message.
    QByteArray answer;
    // The answer may arrive in pieces, so reading goes on until it has the length of "ok\n", the
    // time is up or the wait fails.
    while (answer.size() < kOK.size() && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.readAll();
    }
    return answer.startsWith(kOK);
}

// Only a listener that accepts the connection counts; a socket file left behind by a killed
// instance does not. Blocks for up to a second and sends nothing.
bool HMInstanceGuard::isRunning(const QString &identifier)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(identifier));
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}
