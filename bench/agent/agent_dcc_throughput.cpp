// A 1 GiB file over loopback with the agent's DCC transfers (an upload
// listening, a download connecting, on the DCC socket threads), once with
// acknowledgements and once turbo, beside a plain socket copy of the same
// file in the same chunks (pread, write; read, write) in the same run.
// Prints MB/s of each and the transfers' share of the plain copy, and the
// MB per second of the process's CPU time (both ends are in this process),
// which a loaded machine changes less than the wall clock.
#include "bench/BenchSupport.h"

#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/dcc/ZVTransfer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <thread>

namespace {

// Sleeps in the event loop between checks, so the main thread does not
// take a core from the DCC threads it measures.
bool waitQuietly(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer timer;
    timer.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(20);
    if (!done())
        loop.exec();
    return done();
}

constexpr qint64 Size = qint64(1) << 30;

double cpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Wall and CPU seconds of one copy; wall < 0 when it failed.
struct Run
{
    double wall = -1;
    double cpu = 0;
};
constexpr qint64 Chunk = 8192;

bool makeFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(1);
    for (qint64 i = 0; i < block.size(); ++i)
        block[i] = char(random.generate());
    for (qint64 done = 0; done < Size; done += block.size())
        if (f.write(block) != block.size())
            return false;
    return true;
}

// The plain copy: one thread reads the file and writes the socket, the
// other reads the socket and writes a file.
Run plainCopy(const QString &from, const QString &to)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return {};
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuSeconds();
    std::thread sender([&] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return;
        const int fd = ::open(QFile::encodeName(from).constData(), O_RDONLY);
        char buffer[Chunk];
        for (qint64 at = 0; at < Size;) {
            const ssize_t n = ::pread(fd, buffer, Chunk, at);
            if (n <= 0)
                break;
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w = ::write(s, buffer + sent, size_t(n - sent));
                if (w <= 0)
                    break;
                sent += w;
            }
            at += n;
        }
        ::close(fd);
        ::close(s);
    });
    const int peer = ::accept(listener, nullptr, nullptr);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (::write(out, buffer, size_t(n)) != n)
            break;
    }
    sender.join();
    const Run run {double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
    ::close(out);
    ::close(peer);
    ::close(listener);
    return run;
}

// One transfer pair.
Run dccCopy(const QString &from, const QString &name, bool turbo)
{
    auto *up = new ZVIRCUploadFileTransfer(nullptr);
    up->setSource(from);
    up->setFinalSize(quint64(Size));
    up->setBindAddress(QHostAddress::LocalHost);
    up->setupAndStart();
    if (!waitQuietly([&] { return up->port() != 0 || up->status() != ZVTransfer::Waiting; }, 10000) || !up->port())
        return {};
    auto *down = new ZVIRCDownloadFileTransfer(nullptr);
    down->setOriginalFileName(name);
    down->setFinalSize(quint64(Size));
    down->setTurbo(turbo);
    down->setHost(QStringLiteral("127.0.0.1"));
    down->setPort(up->port());
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuSeconds();
    down->setupAndStart();
    const bool ok = waitQuietly(
        [&] {
            return (up->status() == ZVTransfer::Done || up->status() == ZVTransfer::Failed)
                && (down->status() == ZVTransfer::Done || down->status() == ZVTransfer::Failed);
        },
        600000);
    const Run run {double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
    const bool done = ok && up->status() == ZVTransfer::Done && down->status() == ZVTransfer::Done;
    if (!done)
        std::fprintf(stderr, "transfer failed: %s / %s\n", qPrintable(up->lastError()), qPrintable(down->lastError()));
    delete up;
    delete down;
    return done ? run : Run {};
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    usePrivateFolders(home);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);
    ZVDCCThreadPoolServer::sharedInstance()->start();
    qputenv("ZEROVAN_NATPMP_GATEWAY", "off");
    const QString source = home.filePath(QStringLiteral("source.bin"));
    const QString downloads = home.filePath(QStringLiteral("down"));
    QDir().mkpath(downloads);
    RBUserDefaults::standardUserDefaults()->setValue(DCCSupportPreferencesController::CompletePathKey, downloads);
    if (!makeFile(source)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }
    const double mb = double(Size) / 1e6;
    const Run plain = plainCopy(source, home.filePath(QStringLiteral("plain.bin")));
    QFile::remove(home.filePath(QStringLiteral("plain.bin")));
    const Run acked = dccCopy(source, QStringLiteral("acked.bin"), false);
    QFile::remove(QDir(downloads).filePath(QStringLiteral("acked.bin")));
    const Run turbo = dccCopy(source, QStringLiteral("turbo.bin"), true);
    if (plain.wall <= 0 || acked.wall <= 0 || turbo.wall <= 0) {
        std::fprintf(stderr, "a copy failed\n");
        return 1;
    }
    std::printf("plain socket copy: %.0f MB/s, %.0f MB per CPU second\n", mb / plain.wall, mb / plain.cpu);
    std::printf("dcc with acknowledgements: %.0f MB/s (%.0f%% of plain), %.0f MB per CPU second (%.0f%% of plain)\n",
                mb / acked.wall, 100.0 * plain.wall / acked.wall, mb / acked.cpu, 100.0 * plain.cpu / acked.cpu);
    std::printf("dcc turbo: %.0f MB/s (%.0f%% of plain), %.0f MB per CPU second (%.0f%% of plain)\n", mb / turbo.wall,
                100.0 * plain.wall / turbo.wall, mb / turbo.cpu, 100.0 * plain.cpu / turbo.cpu);
    ZVDCCThreadPoolServer::sharedInstance()->stop();
    return 0;
}
