#pragma once
// A benchmark's replay server on a loopback port and its one accepted
// client, spoken to with blocking calls from the server's own thread: whole
// writes, and lines without their CR LF. `m_closed` is set once the peer
// has gone.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <string>

class ReplayPeer
{
public:
    // Listens on a free loopback port; false when it cannot.
    bool listen()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0)
            return false;
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        return true;
    }
    quint16 port() const { return m_port; }

protected:
    void send(const std::string &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                m_closed = true;
                return;
            }
            sent += size_t(n);
        }
    }

    std::string readLine()
    {
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::recv(m_client, chunk, sizeof chunk, 0);
            if (n <= 0) {
                m_closed = true;
                return {};
            }
            m_buffer.append(chunk, size_t(n));
        }
    }

    int m_listener = -1;
    int m_client = -1;
    bool m_closed = false;

private:
    quint16 m_port = 0;
    std::string m_buffer;
};
