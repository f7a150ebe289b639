// Lines blasted by a local server over loopback, read on an IRC socket thread
// and handed to the main thread read by read, where the protocol object
// parses and dispatches them: lines per second from the first byte read to
// the last line dispatched.
#include "agent/engine/protocol/IRCObjectCore.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Counts reads as they arrive and messages as they are dispatched, and ends the event loop at the
// last one. The target must be set before the socket opens.
class CountingSink : public IRCObjectCore
{
public:
    qint64 messages = 0;
    qint64 target = 0;
    QElapsedTimer timer;
    std::atomic<qint64> reads{0}, readBytes{0};
    // The size is added before data is moved away. The call to the base class is what gets the
    // lines parsed, so without it messageReceived() would never run.
    void onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag) override
    {
        ++reads;
        readBytes += data.size();
        IRCObjectCore::onSocketDidRead(socket, std::move(data), tag);
    }
    void messageReceived(const QString &, const QString &, const IRCPrefix &) override
    {
        // The clock starts at the first dispatched message, which keeps connecting and registering
        // out of the time.
        if (messages++ == 0)
            timer.start();
        if (messages == target)
            QCoreApplication::quit();
    }
};

} // namespace

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    ZVThreadPoolServer::sharedInstance()->start();

    constexpr int kLines = 1000000;
    // Built completely before the server thread starts, which then reads it without a lock.
    // Generating the text costs nothing during the measurement.
    QByteArray blast;
    for (int i = 0; i < kLines; ++i)
        blast += ":nick" + QByteArray::number(i % 97) +
                 "!~user@host.example.net PRIVMSG #zerovan :message number " + QByteArray::number(i) +
                 " with some words in it\r\n";

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port is left at zero, so the system picks a free one. getsockname() writes it back into
    // address, where openSocket() below takes it from.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    std::atomic<bool> done{false};
    std::thread server([&] {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        qsizetype sent = 0;
        while (sent < blast.size()) {
            // send() may accept part of the data, hence the running offset. MSG_NOSIGNAL makes a
            // closed peer an error return rather than a signal that ends the process.
            const ssize_t n =
                ::send(client, blast.constData() + sent, size_t(blast.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        // Holds the socket open after the last byte, so that the reader does not meet a disconnect
        // while it is still working through the lines.
        while (!done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(client);
    });

    CountingSink sink;
    sink.setNickname(QStringLiteral("me"));
    sink.setUsername(QStringLiteral("u"));
    sink.setRealname(QStringLiteral("bench"));
    sink.target = kLines;
    QString error;
    if (!sink.openSocket(QStringLiteral("127.0.0.1"), ntohs(address.sin_port), 5000, &error)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(error));
        return 1;
    }
    // Returns when messageReceived() has counted the last line. The time is read straight after
    // it, before any printing.
    app.exec();
    const double seconds = sink.timer.nsecsElapsed() / 1e9;
    std::printf("%lld lines (%lld bytes) in %.3f s: %.0f lines/s\n", (long long)sink.messages,
                (long long)blast.size(), seconds, sink.messages / seconds);
    // The test for zero reads avoids a division by zero, and the average is rounded down to whole
    // bytes.
    std::printf("%lld reads of %lld bytes on average\n", (long long)sink.reads.load(),
                (long long)(sink.reads.load() ? sink.readBytes.load() / sink.reads.load() : 0));
    // Must come before the join: the server thread sleeps in its loop until this flag is set.
    done.store(true);
    sink.shutdown();
    server.join();
    ::close(listener);
    return 0;
}
