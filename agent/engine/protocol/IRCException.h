#pragma once
// Raised by the IRC parser and the command writers: the name "IRCException"
// and a reason text. The parser drops the line it was raised for; a writer's
// caller gets it and nothing is sent.

#include <QByteArray>
#include <QString>
#include <exception>

class IRCException : public std::exception
{
public:
    explicit IRCException(const QString &reason)
        : m_reason(reason), m_what((QStringLiteral("IRCException: ") + reason).toUtf8())
    {}

    static QString name() { return QStringLiteral("IRCException"); }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};
