// A shown chat's own work on the agent's batches, without the page: 10,000
// members, 100 batches of 1,000 lines, each batch decoded from the link's
// property list just before the chat takes it (as the link does). Two
// patterns of senders: any member (a flood's, nearly every line from another
// member) and 20 talkers (a busy chat). Reports the processor time of the
// chat taking one batch (arrays, last-spoke dates, unread counts).
#include "bench/BenchSupport.h"
#include "bench/frontend/ChatBenchFixture.h"

#include "core/utilities/storage/RBPlist.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

constexpr int kMembers = 10000;

QVariantMap member(int id)
{
    return {
        {QStringLiteral("description"), QStringLiteral("batch-p-%1").arg(id)},
        {QStringLiteral("identityDictionary"),
         QVariantMap{{QStringLiteral("description"), QStringLiteral("batch-i-%1").arg(id)},
                     {QStringLiteral("nickname"), QStringLiteral("u%1").arg(id, 5, 10, QLatin1Char('0'))}}}};
}

// A line record with the keys the agent sends for a channel message.
QVariantMap record(int serial, int sender, QRandomGenerator &random)
{
    const QString nick = QStringLiteral("u%1").arg(sender, 5, 10, QLatin1Char('0'));
    const QString prefix = sender % 50 == 0  ? QStringLiteral("@")
                           : sender % 7 == 0 ? QStringLiteral("+")
                                             : QString();
    QString text;
    for (int w = 0, words = 3 + int(random.bounded(12)); w < words; ++w)
        text += (w ? QStringLiteral(" ") : QString()) + QStringLiteral("lorem%1").arg(random.bounded(12));
    return {{QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
            {QStringLiteral("displayed"), true},
            {QStringLiteral("msgChat"), QStringLiteral("#big")},
            {QStringLiteral("msgCurrent"), true},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("msgHighlighted"), false},
            {QStringLiteral("msgHostname"), QStringLiteral("host%1.example").arg(sender % 997)},
            {QStringLiteral("msgID"), QStringLiteral("L%1").arg(serial)},
            {QStringLiteral("msgNickname"), prefix + nick},
            {QStringLiteral("msgNoisy"), true},
            {QStringLiteral("msgOutgoing"), false},
            {QStringLiteral("msgRaw"), QStringLiteral(":%1!~%1@host PRIVMSG #big :%2").arg(nick, text)},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgUsername"), QStringLiteral("~") + nick}};
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    prepareOffscreenFrontEnd(home);
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QVariantList members;
    for (int id = 0; id < kMembers; ++id)
        members.append(member(id));
    const BenchChannel fixture = makeBenchChannel(QStringLiteral("batch"), members);
    ZCConnectionController *controller = fixture.controller;
    ZVChannelUI *chat = fixture.chat;

    QRandomGenerator random(7);
    int serial = 0;
    const auto run = [&](const char *label, int talkers) {
        // The encoded batches first, so that making them is not measured.
        QList<QByteArray> encoded;
        for (int b = 0; b < 100; ++b) {
            QVariantList batch;
            for (int i = 0; i < 1000; ++i)
                batch.append(record(serial++, int(random.bounded(talkers)) * (kMembers / talkers), random));
            encoded.append(RBPlist::writeBinary(QVariantList{batch}));
        }
        double cpu = 0;
        for (const QByteArray &bytes : encoded) {
            const QVariantList batch = RBPlist::read(bytes).toList().value(0).toList();
            const double started = cpuSeconds();
            chat->didAddLines(batch);
            cpu += cpuSeconds() - started;
        }
        out << label << ": " << cpu * 1e3 / encoded.size() << " ms per batch of 1,000 lines\n";
        out.flush();
    };
    for (int round = 0; round < 2; ++round) {
        run("senders from all 10,000 members", kMembers);
        run("senders from 20 talkers", 20);
    }
    chat->invalidate();
    controller->setConnections({});
    return 0;
}
