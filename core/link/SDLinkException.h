#pragma once
// Raised by the link's frame writer (to the code that made the call) and by
// calls the link cannot type; never sent to the peer.

#include <QString>
#include <exception>

class SDLinkException : public std::exception
{
public:
    SDLinkException(QString name, QString reason);

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};
