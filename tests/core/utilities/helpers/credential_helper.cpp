// A second process for the credential store tests. It reaches the Secret
// Service the way the programs do: through RBCredentialStore::shared() on the
// session bus named by the environment.
//
//   credential_helper lookup OWNER KEY   prints the secret; exit 0 found, 1 none
//   credential_helper store OWNER KEY    stores the secret read from stdin; exit 0
//   credential_helper hang ADDRESS       owns org.freedesktop.secrets on the bus
//                                        at ADDRESS, prints "ready" and stops
//                                        itself (a service that never answers)
// Exit 2: the store is not persistent; 3: usage or bus error.
#include <gio/gio.h>

#include "core/utilities/storage/RBCredentialStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>

static int hang(const char *address)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "%s\n", error->message);
        return 3;
    }
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr, &error);
    if (!reply) {
        std::fprintf(stderr, "%s\n", error->message);
        return 3;
    }
    g_variant_unref(reply);
    std::printf("ready\n");
    std::fflush(stdout);
    ::raise(SIGSTOP);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "hang") == 0)
        return hang(argv[2]);
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 3;
    const QString command = QString::fromUtf8(argv[1]);
    const QString owner = QString::fromUtf8(argv[2]);
    const QString key = QString::fromUtf8(argv[3]);
    RBCredentialStore *store = RBCredentialStore::shared();
    if (!store->isPersistent())
        return 2;
    if (command == QLatin1String("lookup")) {
        const std::optional<QString> secret = store->secret(owner, key);
        if (!secret)
            return 1;
        QTextStream(stdout) << *secret;
        return 0;
    }
    if (command == QLatin1String("store")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 3;
        const bool stored = store->setSecret(owner, key, QString::fromUtf8(in.readAll()));
        return stored && store->isPersistent() ? 0 : 2;
    }
    return 3;
}
