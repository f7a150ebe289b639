// ctest-labels: untrusted
// A listening socket that runs out of descriptors (a peer that made the
// process open as many as it may) accepts again once some are free, instead
// of stopping for good.
#include "core/link/RBStreamSocket.h"

#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace stream_socket_descriptor_limit_test {

namespace {

class Accepting : public RBStreamSocketDelegate
{
public:
    void onSocketDidAcceptNewSocket(RBStreamSocket *, std::unique_ptr<RBStreamSocket> socket) override
    {
        accepted.push_back(std::move(socket));
    }
    std::vector<std::unique_ptr<RBStreamSocket>> accepted;
};

int connectedClient(quint16 port, int fd)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
}

} // namespace

TEST(StreamSocketDescriptorLimit, AListenerAcceptsAgainOnceDescriptorsAreFree)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    Accepting delegate;
    RBStreamSocket listener;
    listener.setDelegate(&delegate);
    ASSERT_TRUE(listener.acceptOnAddress(QHostAddress::LocalHost, 0));
    const quint16 port = listener.localPort();
    ASSERT_NE(port, 0);

    // The undefined-behaviour checker of the sanitizer builds checks an
    // object's type the first time it sees it with a pipe() of its own, so
    // with no descriptor left it takes the listener's warning, or the
    // listener itself, for a bad object; it sees those types once here, with
    // one connection accepted while it still can.
    qDebug() << "Filling every descriptor";
    {
        const int warmUp = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connectedClient(port, warmUp), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.accepted.size() == 1; }, 10000));
        ::close(warmUp);
        delegate.accepted.clear();
    }

    // Every descriptor taken but the two clients'.
    const int first = ::socket(AF_INET, SOCK_STREAM, 0);
    const int second = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(second, 0);
    std::vector<int> fillers;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        fillers.push_back(fd);
    }
    ASSERT_EQ(connectedClient(port, first), 0);
    // The listener cannot take it now; the event loop keeps running.
    QTest::qWait(600);
    EXPECT_TRUE(delegate.accepted.empty());

    for (int fd : fillers)
        ::close(fd);
    fillers.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.accepted.size() == 1; }, 10000));
    ASSERT_EQ(connectedClient(port, second), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.accepted.size() == 2; }, 10000));

    ::close(first);
    ::close(second);
    delegate.accepted.clear();
    ::setrlimit(RLIMIT_NOFILE, &old);
}

} // namespace stream_socket_descriptor_limit_test
