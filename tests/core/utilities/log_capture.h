#pragma once
// Collects the messages logged through Qt while it lives (and still passes
// them on to the previous handler).

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture() { s_previous = qInstallMessageHandler(&LogCapture::handle); s_current = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // All of it, a line per message.
    QString text() const { return lines().join(QLatin1Char('\n')); }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_current) {
            QMutexLocker lock(&s_current->m_mutex);
            s_current->m_lines.append(text);
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    mutable QMutex m_mutex;
    QStringList m_lines;
    static inline LogCapture *s_current = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};
