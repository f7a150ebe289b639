#pragma once
// The credential store: secrets (server, proxy and NickServ passwords,
// channel keys, FiSH keys) found by the owning object's identifier (its UUID)
// and a key name (the field's archive key). They never go into archives,
// files or logs.
//
// One store per process (shared()), chosen once when first asked for (at
// the agent's start-up) and logged: the Secret Service (libsecret) when one
// answers on the session bus; otherwise one 0600 file in the data folder
// (RBFileCredentialStore). A Secret Service that appears later changes
// nothing until the next start, and nothing moves between the two. Where
// neither can keep them, secrets live in memory for this session only, one
// warning is logged and isPersistent() is false so the user can be told.
// The store is also the keyed archiver's secret sink.
//
// Secrets are QStrings (passwords and keys are typed text); the Secret
// Service holds them as UTF-8. Every operation is thread-safe.

#include "core/utilities/storage/RBCoder.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Helpers shared by the stores.
namespace RBCredentials {
// Overwrites the bytes before clearing (only this copy of a shared string).
void wipe(QByteArray &bytes);
void wipe(QString &text);
// True when both are set; otherwise logs (the key name only) and answers false.
bool validName(const QString &owner, const QString &key);
} // namespace RBCredentials

class RBCredentialStore : public RBSecretSink
{
public:
    RBCredentialStore() = default;
    RBCredentialStore(const RBCredentialStore &) = delete;
    RBCredentialStore &operator=(const RBCredentialStore &) = delete;
    ~RBCredentialStore() override = default;

    // Stores `secret` under (owner, key), replacing what was there; an empty
    // secret removes the entry. False when owner or key is empty or the
    // secret could be kept nowhere.
    virtual bool setSecret(const QString &owner, const QString &key, const QString &secret) = 0;
    // The secret under (owner, key); nullopt when there is none.
    std::optional<QString> secret(const QString &owner, const QString &key) const override = 0;
    // Removes the secret under (owner, key); true also when there was none.
    virtual bool removeSecret(const QString &owner, const QString &key) = 0;
    // Whether stored secrets outlive this process.
    virtual bool isPersistent() const = 0;

    // RBSecretSink: an empty value removes the entry.
    void storeSecret(const QString &owner, const QString &key, const QString &value) override;

    // The process's store, created on first use (the Secret Service on the
    // session bus, else the file store).
    static RBCredentialStore *shared();
    // Replaces the process's store (tests); answers the previous one so it
    // can be put back. A null store makes the next shared() create one.
    static std::unique_ptr<RBCredentialStore> setShared(std::unique_ptr<RBCredentialStore> store);
};

// Secrets in memory only: for unit tests, the fallback of the Secret
// Service store and the table the file store writes out. Values are wiped when replaced, removed or destroyed.
class RBMemoryCredentialStore final : public RBCredentialStore
{
public:
    RBMemoryCredentialStore() = default;
    ~RBMemoryCredentialStore() override;

    bool setSecret(const QString &owner, const QString &key, const QString &secret) override;
    std::optional<QString> secret(const QString &owner, const QString &key) const override;
    bool removeSecret(const QString &owner, const QString &key) override;
    bool isPersistent() const override { return false; }

    // How many secrets are held.
    int count() const;
    // Calls `visit` with every (owner, key, secret), under the store's lock.
    void forEach(const std::function<void(const QString &, const QString &, const QString &)> &visit) const;

private:
    mutable QMutex m_mutex;
    QHash<std::pair<QString, QString>, QString> m_secrets;
};

// Secrets in the Secret Service (org.freedesktop.secrets) through libsecret,
// as items of the schema "org.zerovan.Secret" with the attributes "owner"
// and "key", in the default collection.
//
// Calls are synchronous but bounded: at construction the service is pinged
// with a short time-out, and every later call is cancelled when it outlasts
// its time-out (a hung service, an unlock prompt nobody answers). When the
// service cannot be reached, or a call fails, the store logs one warning and
// keeps secrets in memory for the rest of the session (isPersistent() turns
// false); it never writes them anywhere else.
class RBSecretServiceStore final : public RBCredentialStore
{
public:
    struct Timeouts
    {
        int pingMs = 3000;
        int operationMs = 30000; // leaves time to answer an unlock prompt
    };

    static constexpr const char *schemaName = "org.zerovan.Secret";

    // Connects through the session bus (DBUS_SESSION_BUS_ADDRESS, else
    // $XDG_RUNTIME_DIR/bus); never starts a bus of its own.
    RBSecretServiceStore();
    explicit RBSecretServiceStore(Timeouts timeouts);
    ~RBSecretServiceStore() override;
    // The store when the service answers now; null (and `why`) when it does
    // not, without falling back or warning.
    static std::unique_ptr<RBSecretServiceStore> open(QString *why);

    bool setSecret(const QString &owner, const QString &key, const QString &secret) override;
    std::optional<QString> secret(const QString &owner, const QString &key) const override;
    bool removeSecret(const QString &owner, const QString &key) override;
    bool isPersistent() const override;

private:
    // Set up without opening the service.
    RBSecretServiceStore(Timeouts timeouts, bool);

    struct Private;
    std::unique_ptr<Private> d;
};
