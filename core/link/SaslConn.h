#pragma once
// One client exchange of Cyrus SASL: the library picks a mechanism from the
// server's list and asks for credentials through prompts, which are answered
// from the fields set here; once a security layer is negotiated the object
// encodes and decodes data. One object per exchange, used on one thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QAbstractSocket;
struct sasl_conn;
struct sasl_interact;

struct SaslError
{
    QString domain; // "SaslErrorDomain"
    int code = 0;
    QString localizedDescription;
};

class SaslConn
{
public:
    // Wrapper flags, mapped to the library's flags of a new client context.
    enum Flag : unsigned {
        FlagReserved = 1,    // library 0x01 (ignored by current libraries)
        FlagNeedHttp = 2,    // library 0x10 (SASL_NEED_HTTP)
        FlagSuccessData = 4, // library 0x04 (SASL_SUCCESS_DATA)
        FlagNeedProxy = 8,   // library 0x08 (SASL_NEED_PROXY)
    };

    // Answers of start and step.
    enum Result { Failed = 0, Authenticated = 1, Continue = 2 };

    static constexpr const char *errorDomain = "SaslErrorDomain";

    // Addresses are "host;port". Nothing (after a log line) when the library
    // cannot make the context; `error` then holds its code.
    static std::unique_ptr<SaslConn> create(const QString &service, const QString &server, const QString &localIp,
                                            const QString &remoteIp, unsigned flags, int *error = nullptr);
    // Takes both addresses from a connected socket.
    static std::unique_ptr<SaslConn> create(const QString &service, const QString &server,
                                            const QAbstractSocket &socket, unsigned flags, int *error = nullptr);
    ~SaslConn();
    SaslConn(const SaslConn &) = delete;
    SaslConn &operator=(const SaslConn &) = delete;

    // Lets the library choose among `mechanisms` (the server's list). With
    // `clientOut` the first client message is handed out (empty when the
    // mechanism has none); without it the library gets no output place.
    Result startWithMechanisms(const QString &mechanisms, QByteArray *clientOut);
    // Feeds the server's data (a null array is sent as an empty string).
    Result continueWithServerData(const QByteArray &serverData, QByteArray *clientOut);
    Result finishWithServerData(const QByteArray &serverData) { return continueWithServerData(serverData, nullptr); }

    // Security layer; nothing on failure (the code stays in lastError()).
    std::optional<QByteArray> encodeData(const QByteArray &data);
    std::optional<QByteArray> decodeData(const QByteArray &data);
    // True when a security layer is in force, and when that cannot be read.
    bool needsToEncodeData() const;

    // Nothing after a successful call.
    std::optional<SaslError> lastError() const;
    int lastErrorCode() const { return m_lastError; }

    // The credential's UTF-8 bytes, kept until the exchange leaves the
    // continue state (the library reads them from there).
    QByteArray storeAuthComponent(const QString &value);
    const QList<QByteArray> &authComponents() const { return m_authComponents; }

    QString mechanism() const { return m_mechanism; }
    QString realm() const { return m_realm; }
    void setRealm(const QString &realm) { m_realm = realm; }
    QString authName() const { return m_authName; }
    void setAuthName(const QString &authName) { m_authName = authName; }
    QString user() const { return m_user; }
    void setUser(const QString &user) { m_user = user; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }

private:
    SaslConn() = default;
    void fillPrompts(sasl_interact *prompts);
    void dropAuthComponents();
    Result finishCall(int code, const char *out, unsigned outLength, QByteArray *clientOut);

    sasl_conn *m_conn = nullptr;
    QString m_mechanism;
    QString m_realm;
    QString m_authName;
    QString m_user;
    QString m_password;
    QList<QByteArray> m_authComponents;
    int m_lastError = 0;
};
