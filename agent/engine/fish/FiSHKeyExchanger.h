#pragma once
// DH1080 key exchange over NOTICE messages: "DH1080_INIT <our value>" asks a
// partner for a key, "DH1080_FINISH <their value>" answers; both sides then
// hold the same FiSH key, stored in their query with the partner (made when
// there is none) with FiSH switched on. The requester keeps its key pair for
// 10 s in a table of pending exchanges (connection identifier, lower-cased
// nickname), guarded by a recursive lock; a response after that is refused.
// The 10 s run from the moment the request is written to the socket (the
// notices bypass flood control, but the connection may still hold a line).
// Progress and failures are echoed in the partner's query (when one is open);
// keys never are. Main thread only (the lock guards the table regardless).

#include "core/utilities/observing/RBSharedObject.h"

#include <QHash>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>

#include <memory>

class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVEngineClock;
class ZVRepeatingTimer;
class dhclass;

class FiSHKeyExchanger : public RBSharedObject
{
    Q_OBJECT
public:
    static constexpr double TimeoutSeconds = 10.0;

    Q_INVOKABLE explicit FiSHKeyExchanger(QObject *parent = nullptr);
    ~FiSHKeyExchanger() override;
    static FiSHKeyExchanger *sharedInstance();

    // The clock of the time-outs (tests install a manual one); null puts the
    // system clock back. Applies to exchanges started afterwards.
    void setClock(std::shared_ptr<ZVEngineClock> clock);

    // Starts an exchange with `nickname`: sends our public value and keeps
    // the key pair pending (replacing an earlier pending one for the pair).
    void requestTemporarySecretFor(const QString &nickname, ZVAbstractConnection *connection);

    // A received notice text from `nickname`: true when it was a key-exchange
    // message (191-195 ASCII bytes starting with "DH1080_INIT " or
    // "DH1080_FINISH ") and has been handled; false lets it show as a notice.
    bool processPrivateMessage(const QString &text, const QString &nickname, ZVAbstractConnection *connection);
    // The same for a notice addressed to `target`: only a notice to our own
    // nickname can be a key-exchange message (never a channel notice).
    bool processPrivateNotice(const QString &text, const QString &sender, const QString &target,
                              ZVAbstractConnection *connection);

    // Whether an exchange with `nickname` (any case) is pending.
    bool hasPendingExchange(const QString &nickname, ZVAbstractConnection *connection) const;

private:
    struct Entry
    {
        std::unique_ptr<dhclass> keyPair;
        std::unique_ptr<ZVRepeatingTimer> timer;
    };

    // Stores a pending exchange (replacing one for the same pair) and starts its time-out.
    std::weak_ptr<Entry> addTemporaryKeyExchangeInfos(std::unique_ptr<dhclass> keyPair, const QString &nickname,
                                                      ZVAbstractConnection *connection);
    // (Re)starts the time-out of a pending exchange that is still there.
    void startTimeout(const std::weak_ptr<Entry> &pending, const QString &lowered, const QString &connectionId,
                      const QPointer<ZVAbstractConnection> &connection);
    // Takes the pending entry out of the table (its timer stopped); null when none.
    std::unique_ptr<dhclass> removeTemporaryKeyExchangeInfos(const QString &nickname, const QString &connectionId);
    void handleKeyExchangeTimeout(const QString &nickname, const QString &connectionId,
                                  const QPointer<ZVAbstractConnection> &connection);
    void handleRequest(const QString &nickname, ZVAbstractConnection *connection, const QString &remoteValue);
    void handleResponse(const QString &nickname, ZVAbstractConnection *connection, const QString &remoteValue);
    void storeKey(const QString &nickname, ZVAbstractConnection *connection, const QString &key);
    static void show(const QString &nickname, ZVAbstractConnection *connection, const QString &text);

    std::shared_ptr<ZVEngineClock> m_clock;
    QHash<QString, QHash<QString, std::shared_ptr<Entry>>> m_temporaryKeyExchangeInfos;
    mutable QRecursiveMutex m_temporaryKeyExchangeInfosLock;
};
