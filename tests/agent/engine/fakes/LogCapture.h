/*
 * A Qt message handler is a plain function, so the static handle() finds the live object through
 * s_current, stores the text under m_lock and then calls the handler installed before. There is
 * one s_current, so only one capture may exist at a time.
 */
#pragma once
// Collects the messages logged while it exists (from any thread) and passes
// them on to the previous handler.

#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <mutex>

class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler is installed, so handle() finds an object from its first call.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QStringList messages() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_messages;
    }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &message : messages())
            n += message.contains(part) ? 1 : 0;
        return n;
    }
    bool contains(const QString &part) const { return count(part) > 0; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *self = s_current.load()) {
            {
                std::lock_guard<std::mutex> locker(self->m_lock);
                self->m_messages.append(message);
            }
            // Runs after m_lock is released, so the previous handler never holds up messages().
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }

    static inline std::atomic<LogCapture *> s_current{nullptr};
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_lock;
    QStringList m_messages;
};
