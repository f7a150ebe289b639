#pragma once
// The accepted client of a benchmark's replay server, spoken to with
// blocking calls from the server's own thread: whole writes, and lines
// without their CR LF. `m_closed` is set once the peer has gone.

#include <sys/socket.h>
#include <sys/types.h>

#include <string>

class ReplayPeer
{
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

    int m_client = -1;
    bool m_closed = false;

private:
    std::string m_buffer;
};
