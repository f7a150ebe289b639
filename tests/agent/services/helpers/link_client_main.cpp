// zv_link_client: a command-line front end for trying the agent by hand.
//
//   zv_link_client [--port N] [--answer 1|2|3] [SELECTOR [STRING...]]
//
// Authenticates with the link key of the data folder, registers, answers the
// handshake, prints the snapshot's keys, then (optionally) calls one agent
// operation with string arguments and prints its answer.

#include "LinkTestClient.h"

#include "core/link/SDConnection.h"
#include "agent/services/control/ZVClientController.h"

#include <QApplication>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    quint16 port = SDConnection::linkPort();
    int answer = 1;
    while (args.size() >= 2 && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        const QString value = args.takeFirst();
        if (option == QLatin1String("--port"))
            port = quint16(value.toUInt());
        else if (option == QLatin1String("--answer"))
            answer = value.toInt();
    }

    LinkTestClient client;
    if (!client.connectToAgent(port)) {
        std::fprintf(stderr, "could not connect and authenticate on 127.0.0.1 port %u\n", unsigned(port));
        return 1;
    }
    if (!client.registerAndWaitForHandshake(answer)) {
        std::fprintf(stderr, "no handshake\n");
        return 1;
    }
    std::printf("snapshot keys: %s\n", qPrintable(client.link.snapshot.keys().join(QLatin1Char(' '))));
    if (answer == 1 && !client.waitForFinish())
        std::fprintf(stderr, "agentDidFinishSendingData did not arrive\n");
    if (args.isEmpty())
        return 0;

    const QByteArray selector = args.takeFirst().toLatin1();
    QVariantList values;
    for (const QString &a : args)
        values.append(a);
    const SDMethod *signature = SDMethodRegistry::find(QByteArrayView(ZVClientController::ServerProtocol), selector);
    if (!signature) {
        std::fprintf(stderr, "unknown operation %s\n", selector.constData());
        return 1;
    }
    if (!signature->returnsObject()) {
        client.send(selector.constData(), values);
        client.call("networkDictionaries"); // a round trip: the call has been handled
        return 0;
    }
    const std::optional<QVariant> result = client.call(selector.constData(), values);
    if (!result)
        return 1;
    std::printf("%s\n", QJsonDocument::fromVariant(*result).toJson(QJsonDocument::Indented).constData());
    return 0;
}
