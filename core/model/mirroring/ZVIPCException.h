#pragma once
// Raised by the mirrored-object layer when an invariant is broken (the
// platform's internal-inconsistency exception): a name and a fixed reason.

#include <QByteArray>
#include <QString>
#include <exception>

class ZVIPCException : public std::exception
{
public:
    static inline const QString InternalInconsistency = QStringLiteral("NSInternalInconsistencyException");

    ZVIPCException(const QString &name, const QString &reason)
        : m_name(name), m_reason(reason), m_what((name + QStringLiteral(": ") + reason).toUtf8())
    {
    }
    // An assertion that failed.
    static ZVIPCException assertion(const QString &reason) { return ZVIPCException(InternalInconsistency, reason); }

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};
