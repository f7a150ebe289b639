// GLib's headers come first: Qt's keyword macros (signals, slots) would
// break them.
#include <libsecret/secret.h>

#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBFileCredentialStore.h"
#include "core/utilities/system/RBLazyLibrary.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <openssl/crypto.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcCredentials, "zerovan.credentials")

namespace RBCredentials {

// OPENSSL_cleanse() is used because a plain memset() just before the memory is released may be
// optimised away. data() detaches a shared array, so other holders keep their bytes.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipe(QString &text)
{
    // data() detaches a shared string: then only our copy is wiped, which is
    // all this owner can do.
    if (!text.isEmpty())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

bool validName(const QString &owner, const QString &key)
{
    if (!owner.isEmpty() && !key.isEmpty())
        return true;
    // The log line names the key at most; the secret is not passed in here, so it cannot end up in
    // the log.
    qCWarning(lcCredentials).noquote()
        << QStringLiteral("Credential without owner or key name refused (key \"%1\")").arg(key);
    return false;
}

} // namespace RBCredentials

using RBCredentials::validName;
using RBCredentials::wipe;

// ---------------------------------------------------------------------------
// RBCredentialStore

void RBCredentialStore::storeSecret(const QString &owner, const QString &key, const QString &value)
{
    // The sink interface has no result to give, so the outcome of either call is dropped.
    if (value.isEmpty())
        removeSecret(owner, key);
    else
        setSecret(owner, key, value);
}

namespace {
QMutex s_sharedMutex;
std::unique_ptr<RBCredentialStore> s_sharedCredentialStore;
} // namespace

RBCredentialStore *RBCredentialStore::shared()
{
    // Held while the store is being opened, so two first callers cannot make two stores. The first
    // call may therefore block for the time-outs of the service, and others wait with it.
    QMutexLocker lock(&s_sharedMutex);
    if (s_sharedCredentialStore)
        return s_sharedCredentialStore.get();
    QString why;
    // The choice is made once. If the service fails later, RBSecretServiceStore goes on with its
    // own memory store; the file store is not tried then.
    if (std::unique_ptr<RBSecretServiceStore> service = RBSecretServiceStore::open(&why)) {
        qCInfo(lcCredentials).noquote() << "Secrets are kept by the Secret Service";
        s_sharedCredentialStore = std::move(service);
    } else {
        auto file = std::make_unique<RBFileCredentialStore>();
        qCInfo(lcCredentials).noquote()
            << QStringLiteral("Secrets are kept in %1, readable only by you (the Secret Service is not available: %2)")
                   .arg(file->path(), why);
        s_sharedCredentialStore = std::move(file);
    }
    return s_sharedCredentialStore.get();
}

// Hands the former store to the caller, who then owns it; pointers got from shared() before are
// valid only as long as that object lives. Passing null makes the next shared() choose again.
std::unique_ptr<RBCredentialStore> RBCredentialStore::setShared(std::unique_ptr<RBCredentialStore> store)
{
    QMutexLocker lock(&s_sharedMutex);
    std::swap(s_sharedCredentialStore, store);
    return store;
}

// ---------------------------------------------------------------------------
// RBMemoryCredentialStore

RBMemoryCredentialStore::~RBMemoryCredentialStore()
{
    for (QString &value : m_secrets)
        wipe(value);
}

bool RBMemoryCredentialStore::setSecret(const QString &owner, const QString &key, const QString &secret)
{
    if (!validName(owner, key))
        return false;
    // Done before the lock is taken: removeSecret() locks the same mutex, which is not recursive,
    // so calling it under the lock would deadlock.
    if (secret.isEmpty())
        return removeSecret(owner, key);
    QMutexLocker lock(&m_mutex);
    // operator[] makes an empty entry for a new name, which wipe() passes over. An old value is
    // overwritten before the new one takes its place, as plain assignment would just release its
    // memory.
    QString &slot = m_secrets[{owner, key}];
    wipe(slot);
    slot = secret;
    return true;
}

std::optional<QString> RBMemoryCredentialStore::secret(const QString &owner, const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_secrets.constFind({owner, key});
    if (it == m_secrets.constEnd())
        return std::nullopt;
    return *it;
}

bool RBMemoryCredentialStore::removeSecret(const QString &owner, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_secrets.find({owner, key});
    if (it != m_secrets.end()) {
        wipe(*it);
        m_secrets.erase(it);
    }
    // Removing a name that is not held counts as success, since the wanted state is reached either
    // way.
    return true;
}

int RBMemoryCredentialStore::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_secrets.size());
}

void RBMemoryCredentialStore::forEach(
    const std::function<void(const QString &, const QString &, const QString &)> &visit) const
{
    // The lock is held during the visits, so `visit` must not call this store's methods: each of
    // them takes the same mutex and would deadlock.
    QMutexLocker lock(&m_mutex);
    for (auto it = m_secrets.constBegin(); it != m_secrets.constEnd(); ++it)
        visit(it.key().first, it.key().second, *it);
}

// ---------------------------------------------------------------------------
// RBSecretServiceStore

namespace {

const char kServiceName[] = "org.freedesktop.secrets";
const char kServicePath[] = "/org/freedesktop/secrets";

// libsecret and GIO (which it brings) are opened when the store is, at the
// first secret kept or read; GLib itself is Qt's and always there.
struct SecretLibrary
{
    RB_LAZY_FUNCTION(g_bus_get_sync);
    RB_LAZY_FUNCTION(g_dbus_connection_set_exit_on_close);
    RB_LAZY_FUNCTION(g_dbus_connection_call_sync);
    RB_LAZY_FUNCTION(g_dbus_error_get_remote_error);
    RB_LAZY_FUNCTION(g_cancellable_new);
    RB_LAZY_FUNCTION(g_cancellable_cancel);
    RB_LAZY_FUNCTION(g_object_unref);
    RB_LAZY_FUNCTION(secret_service_get_type);
    RB_LAZY_FUNCTION(secret_service_open_sync);
    RB_LAZY_FUNCTION(secret_service_store_sync);
    RB_LAZY_FUNCTION(secret_service_search_sync);
    RB_LAZY_FUNCTION(secret_service_clear_sync);
    RB_LAZY_FUNCTION(secret_item_get_locked);
    RB_LAZY_FUNCTION(secret_item_get_secret);
    RB_LAZY_FUNCTION(secret_value_new);
    RB_LAZY_FUNCTION(secret_value_get);
    RB_LAZY_FUNCTION(secret_value_unref);
    RB_LAZY_FUNCTION(secret_attributes_build);
};

// Null when the library or one of the functions cannot be had: the && chain stops at the first
// that fails to bind. RBSecretServiceStore::Private::open() tests for that, and the code that runs
// with a service present relies on it and does not test again. A function newly called through the
// table needs a line in SecretLibrary and one in this chain.
const SecretLibrary *secretLibrary()
{
    return RBLazyLibrary::bind<SecretLibrary>("libsecret-1.so.0", [](RBLazyLibrary &lib, SecretLibrary &f) {
        return RB_LAZY_BIND(lib, f, g_bus_get_sync) &&
               RB_LAZY_BIND(lib, f, g_dbus_connection_set_exit_on_close) &&
               RB_LAZY_BIND(lib, f, g_dbus_connection_call_sync) &&
               RB_LAZY_BIND(lib, f, g_dbus_error_get_remote_error) &&
               RB_LAZY_BIND(lib, f, g_cancellable_new) && RB_LAZY_BIND(lib, f, g_cancellable_cancel) &&
               RB_LAZY_BIND(lib, f, g_object_unref) && RB_LAZY_BIND(lib, f, secret_service_get_type) &&
               RB_LAZY_BIND(lib, f, secret_service_open_sync) &&
               RB_LAZY_BIND(lib, f, secret_service_store_sync) &&
               RB_LAZY_BIND(lib, f, secret_service_search_sync) &&
               RB_LAZY_BIND(lib, f, secret_service_clear_sync) &&
               RB_LAZY_BIND(lib, f, secret_item_get_locked) && RB_LAZY_BIND(lib, f, secret_item_get_secret) &&
               RB_LAZY_BIND(lib, f, secret_value_new) && RB_LAZY_BIND(lib, f, secret_value_get) &&
               RB_LAZY_BIND(lib, f, secret_value_unref) && RB_LAZY_BIND(lib, f, secret_attributes_build);
    });
}

// Describes the items by two text attributes, the owner and the key, with a null name ending the
// list. SECRET_SCHEMA_NONE makes libsecret match the schema name too, so items another program
// stored with equal attributes are not found. Changing the name or the attributes would leave
// items already stored out of reach.
const SecretSchema *schema()
{
    static const SecretSchema s = {RBSecretServiceStore::schemaName,
                                   SECRET_SCHEMA_NONE,
                                   {{"owner", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// A cancellable that cancels itself when the call it guards outlasts its
// time-out: libsecret's synchronous calls wait without a bound on prompts.
class Deadline
{
public:
    explicit Deadline(int ms) : m_cancellable(secretLibrary()->g_cancellable_new())
    {
        // The thread starts in the constructor's body, when all the members it uses exist.
        // wait_for() gives false only if the time ran out with m_done still unset, so a spurious
        // wake-up, or a destructor that ran before the wait began, does not cancel anything.
        m_thread = std::thread([this, ms] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; }))
                secretLibrary()->g_cancellable_cancel(m_cancellable);
        });
    }
    ~Deadline()
    {
        {
            // m_done is set under the mutex so that the thread cannot test it, miss the change and
            // then sleep through the notification.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_one();
        // Joined before the unref, because the thread may still be inside g_cancellable_cancel().
        // A finished call so costs a wake-up here, not the rest of the time-out.
        m_thread.join();
        secretLibrary()->g_object_unref(m_cancellable);
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;
    GCancellable *cancellable() const { return m_cancellable; }

private:
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// Takes the message out and frees the error, leaving the caller's pointer null, as GLib requires
// before it is passed to another call. A null error gives the fallback text.
QString takeError(GError *&error, const char *fallback)
{
    QString text = error ? QString::fromUtf8(error->message) : QString::fromUtf8(fallback);
    g_clear_error(&error);
    return text;
}

struct Attributes
{
    // The UTF-8 temporaries last until the call returns, which is enough, as libsecret copies the
    // values into the table. The nullptr ends the variable argument list.
    Attributes(const QString &owner, const QString &key)
        : table(secretLibrary()->secret_attributes_build(schema(), "owner", owner.toUtf8().constData(), "key",
                                                         key.toUtf8().constData(), nullptr))
    {}
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
    GHashTable *table;
};

// Tells whether a bus can be expected; open() tests the result only for being empty. With
// XDG_RUNTIME_DIR=/run/user/1000 and a "bus" entry in it the result is
// "unix:path=/run/user/1000/bus".
QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    // The per-user bus of systemd sessions; no autolaunch of a new bus.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

} // namespace

// The state behind the store. Its own functions do not lock: the public methods call them with
// `mutex` held, or they run while the store is being built or destroyed. The mutex stays held
// during D-Bus calls, so another thread may wait for as long as a time-out. `service` decides the
// mode: while it is set, secrets go to the service, and once it is null, to `memory`.
struct RBSecretServiceStore::Private
{
    Timeouts timeouts;
    mutable QMutex mutex;
    GDBusConnection *bus = nullptr;   // the shared session connection (GDBus)
    SecretService *service = nullptr; // null: secrets are kept in `memory`
    RBMemoryCredentialStore memory;
    bool warned = false;
    // What the service holds as far as this process knows, as keyed digests
    // (an empty digest: nothing). Archives are saved often and hand every
    // secret to the store each time; unchanged values cost no D-Bus call
    // and no rewrite of the keyring file.
    QHash<std::pair<QString, QString>, QByteArray> known;
    // Random for each store object, so digests mean nothing outside it and cannot be compared
    // between runs.
    QByteArray digestKey;

    QByteArray digest(const QString &secret) const;

    bool open(QString &why);
    // Drops the service for the rest of the session; warns once.
    void fallBack(const QString &why);
    void release();
};

// Loads the library, connects to the bus, pings the service and opens a session, giving up at the
// first step that fails. It can block for about twice pingMs plus operationMs. On failure `bus`
// may already be set, so the caller has to call release() or fallBack().
bool RBSecretServiceStore::Private::open(QString &why)
{
    if (!secretLibrary()) {
        why = QStringLiteral("libsecret cannot be loaded");
        return false;
    }
    // Checked here so that GDBus never autolaunches a bus of its own.
    if (sessionBusAddress().isEmpty()) {
        why = QStringLiteral("no session bus");
        return false;
    }
    GError *error = nullptr;
    {
        // The inner block ends the deadline with the call it guards; otherwise it would go on
        // counting during the steps that follow.
        Deadline deadline(timeouts.pingMs);
        bus = secretLibrary()->g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    }
    if (!bus) {
        why = QStringLiteral("session bus: ") + takeError(error, "no connection");
        return false;
    }
    // The process-wide connection libsecret uses too: losing the bus must
    // not end the program.
    secretLibrary()->g_dbus_connection_set_exit_on_close(bus, FALSE);

    // Asks the service itself (starting it when the bus can), bounded by a
    // short time-out, so a missing or hung service costs no more than that.
    GVariant *reply = secretLibrary()->g_dbus_connection_call_sync(
        bus, kServiceName, kServicePath, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeouts.pingMs, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        // A service that does not implement Ping still answered.
        gchar *remote = secretLibrary()->g_dbus_error_get_remote_error(error);
        // The remote name is null for errors raised on this side, such as a time-out, and the
        // empty name then fails the test below. A reply such as ServiceUnknown has a name but
        // comes from the bus, not from the service, and fails as well.
        const QByteArray name(remote ? remote : "");
        g_free(remote);
        if (name != "org.freedesktop.DBus.Error.UnknownMethod" &&
            name != "org.freedesktop.DBus.Error.UnknownObject" &&
            name != "org.freedesktop.DBus.Error.UnknownInterface") {
            why = QString::fromLatin1(kServiceName) + QStringLiteral(": ") + takeError(error, "no answer");
            return false;
        }
        // The error was only an odd form of answer; it has to be cleared because the same pointer
        // is handed to the next call.
        g_clear_error(&error);
    }

    Deadline deadline(timeouts.operationMs);
    service = secretLibrary()->secret_service_open_sync(secretLibrary()->secret_service_get_type(),
                                                        kServiceName, SECRET_SERVICE_OPEN_SESSION,
                                                        deadline.cancellable(), &error);
    if (!service) {
        why = QString::fromLatin1(kServiceName) + QStringLiteral(": ") + takeError(error, "no session");
        return false;
    }
    return true;
}

QByteArray RBSecretServiceStore::Private::digest(const QString &secret) const
{
    // The result is an HMAC-SHA256 of 32 bytes, so it can never equal the empty array that stands
    // for "nothing" in `known`. The UTF-8 copy is wiped as soon as it has been hashed.
    QByteArray utf8 = secret.toUtf8();
    QByteArray mac = QMessageAuthenticationCode::hash(utf8, digestKey, QCryptographicHash::Sha256);
    wipe(utf8);
    return mac;
}

// One way: nothing opens the service again for this object. `known` is cleared because it
// described the service. The memory store is not filled from the service, so later reads find just
// what has been set since. Further calls release and clear again but log nothing.
void RBSecretServiceStore::Private::fallBack(const QString &why)
{
    release();
    known.clear();
    if (warned)
        return;
    warned = true;
    qCWarning(lcCredentials).noquote()
        << QStringLiteral(
               "The Secret Service is not available (%1): passwords and keys are kept for this session "
               "only")
               .arg(why);
}

// May be called repeatedly, since each pointer is set to null once its reference is dropped.
void RBSecretServiceStore::Private::release()
{
    if (service) {
        secretLibrary()->g_object_unref(service);
        service = nullptr;
    }
    if (bus) {
        // Not closed: it is the process's shared session connection.
        secretLibrary()->g_object_unref(bus);
        bus = nullptr;
    }
}

RBSecretServiceStore::RBSecretServiceStore() : RBSecretServiceStore(Timeouts()) {}

// Leaves a usable store in every case: when the service cannot be opened, the object starts with
// its memory store. The static open() gives null instead, which lets shared() turn to the file
// store.
RBSecretServiceStore::RBSecretServiceStore(Timeouts timeouts) : RBSecretServiceStore(timeouts, false)
{
    QString why;
    if (!d->open(why))
        d->fallBack(why);
}

// The unnamed bool only selects this overload, which prepares the store without connecting.
RBSecretServiceStore::RBSecretServiceStore(Timeouts timeouts, bool) : d(new Private)
{
    d->timeouts = timeouts;
    d->digestKey.resize(32);
    // fillRange() counts in quint32, so 8 of them fill the 32 bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(d->digestKey.data()), 8);
}

std::unique_ptr<RBSecretServiceStore> RBSecretServiceStore::open(QString *why)
{
    std::unique_ptr<RBSecretServiceStore> store(new RBSecretServiceStore(Timeouts(), false));
    QString reason;
    if (!store->d->open(reason)) {
        store->d->release();
        if (why)
            *why = reason;
        return nullptr;
    }
    return store;
}

RBSecretServiceStore::~RBSecretServiceStore()
{
    d->release();
}

// Can change from true to false during the session, when an operation fails and falls back, so a
// result should not be kept for long.
bool RBSecretServiceStore::isPersistent() const
{
    QMutexLocker lock(&d->mutex);
    return d->service != nullptr;
}

bool RBSecretServiceStore::setSecret(const QString &owner, const QString &key, const QString &secret)
{
    if (!validName(owner, key))
        return false;
    // Before the lock, because removeSecret() takes the same non-recursive mutex.
    if (secret.isEmpty())
        return removeSecret(owner, key);
    QMutexLocker lock(&d->mutex);
    if (!d->service)
        return d->memory.setSecret(owner, key, secret);
    const std::pair<QString, QString> id(owner, key);
    const QByteArray digest = d->digest(secret);
    // value() gives an empty array for a name not seen yet. That never equals a digest, so a first
    // value is always sent.
    if (d->known.value(id) == digest)
        return true;

    const Attributes attributes(owner, key);
    const QByteArray label = QStringLiteral("Zerovan %1 of %2").arg(key, owner).toUtf8();
    QByteArray utf8 = secret.toUtf8();
    // libsecret copies the bytes, so the local UTF-8 copy can be wiped at once, before the call
    // that may wait for a prompt.
    SecretValue *value = secretLibrary()->secret_value_new(utf8.constData(), utf8.size(), "text/plain");
    wipe(utf8);
    GError *error = nullptr;
    gboolean stored;
    {
        Deadline deadline(d->timeouts.operationMs);
        // Replaces an item with the same attributes.
        stored = secretLibrary()->secret_service_store_sync(d->service, schema(), attributes.table,
                                                            SECRET_COLLECTION_DEFAULT, label.constData(),
                                                            value, deadline.cancellable(), &error);
    }
    secretLibrary()->secret_value_unref(value); // libsecret wipes its copy
    if (stored) {
        // Recorded only after the service confirmed it. Recording it earlier would make a repeat
        // of a failed store look unchanged and be skipped.
        d->known.insert(id, digest);
        return true;
    }
    d->fallBack(takeError(error, "the secret was not stored"));
    // The value is not lost with the service: it goes to memory and the call still succeeds.
    // isPersistent() tells the two outcomes apart.
    return d->memory.setSecret(owner, key, secret);
}

// Asks the service each time, as `known` holds digests and cannot give a value back. Each answer
// renews the entry in `known`, which spares a later setSecret() with the same value its D-Bus
// call.
std::optional<QString> RBSecretServiceStore::secret(const QString &owner, const QString &key) const
{
    QMutexLocker lock(&d->mutex);
    if (!d->service)
        return d->memory.secret(owner, key);

    const Attributes attributes(owner, key);
    GError *error = nullptr;
    GList *items;
    {
        Deadline deadline(d->timeouts.operationMs);
        // Without SECRET_SEARCH_ALL at most one item comes back, so only the head of the list is
        // read below. The flags ask for it unlocked and with its secret loaded, which may bring up
        // a prompt; the deadline bounds that wait.
        items = secretLibrary()->secret_service_search_sync(
            d->service, schema(), attributes.table,
            SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), deadline.cancellable(),
            &error);
    }
    // Tested before the list, because a null list alone means that nothing matched.
    if (error) {
        d->fallBack(takeError(error, "search failed"));
        return d->memory.secret(owner, key);
    }
    const std::pair<QString, QString> id(owner, key);
    if (!items) {
        // The empty digest records that the service holds nothing, so a following removeSecret()
        // returns without a call.
        d->known.insert(id, QByteArray());
        return std::nullopt;
    }

    std::optional<QString> found;
    QString failure;
    auto *item = static_cast<SecretItem *>(items->data);
    if (secretLibrary()->secret_item_get_locked(item)) {
        // The unlock prompt was dismissed: ask no more this session rather
        // than prompting for every secret.
        failure = QStringLiteral("the keyring stays locked");
    } else if (SecretValue *value = secretLibrary()->secret_item_get_secret(item)) {
        gsize length = 0;
        const gchar *bytes = secretLibrary()->secret_value_get(value, &length);
        // Makes a copy with the length given, so the value can be released right after.
        found = QString::fromUtf8(bytes, qsizetype(length));
        secretLibrary()->secret_value_unref(value);
    } else {
        failure = QStringLiteral("the secret could not be read");
    }
    // The list and its items are freed before fallBack() can run, so neither outcome leaks them.
    g_list_free_full(items, secretLibrary()->g_object_unref);
    if (!failure.isEmpty()) {
        d->fallBack(failure);
        return d->memory.secret(owner, key);
    }
    // `found` is set here, as each path that leaves it empty has set `failure`. A stored empty
    // string still gets a full digest, so it is not taken for "nothing" and its removal is sent to
    // the service.
    d->known.insert(id, d->digest(*found));
    return found;
}

bool RBSecretServiceStore::removeSecret(const QString &owner, const QString &key)
{
    if (!validName(owner, key))
        return false;
    QMutexLocker lock(&d->mutex);
    if (!d->service)
        return d->memory.removeSecret(owner, key);
    const std::pair<QString, QString> id(owner, key);
    const auto it = d->known.constFind(id);
    // Only a recorded empty digest allows the shortcut. A name missing from `known` is merely
    // unknown, and the service may hold it from an earlier run.
    if (it != d->known.constEnd() && it->isEmpty())
        return true;

    const Attributes attributes(owner, key);
    GError *error = nullptr;
    {
        Deadline deadline(d->timeouts.operationMs);
        // False without an error: nothing matched.
        secretLibrary()->secret_service_clear_sync(d->service, schema(), attributes.table,
                                                   deadline.cancellable(), &error);
    }
    // The error decides, not the return value, which is also false when there was nothing to
    // remove.
    if (!error) {
        d->known.insert(id, QByteArray());
        return true;
    }
    d->fallBack(takeError(error, "the secret was not removed"));
    return d->memory.removeSecret(owner, key);
}
