// The agent's highlight test of one received line, as the message lines ask
// it: 100-character lines against 10 global, 5 connection and 5 channel
// words and the own nickname. Prints lines per second of processor time
// (the target is at least 20,000 on one core) and how often the nickname's
// expressions were compiled (once per nickname change).
#include "bench/BenchSupport.h"

#include "agent/engine/connection/TQConnection.h"
#include "agent/services/alerts/ZVHighlightsController.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVHighlight.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QRandomGenerator>

#include <cstdio>

namespace {

QVariantList words(const QString &stem, int count, QObject *owner)
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out.append(QVariant::fromValue<QObject *>(new ZVHighlight(stem + QString::number(i), owner)));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());

    ZVHighlightsController *controller = ZVHighlightsController::shared();
    QStringList global;
    for (int i = 0; i < 10; ++i)
        global.append(QStringLiteral("global%1").arg(i));
    controller->loadPreferences({{QStringLiteral("highlightNick"), true},
                                 {QStringLiteral("globalHighlights"), ZVHighlightsController::archivedWords(global)}});
    TQConnection connection;
    ZVAbstractChannel chat;
    connection.setHighlights(words(QStringLiteral("server"), 5, &connection));
    chat.setHighlights(words(QStringLiteral("room"), 5, &chat));
    connection.setNickname(QStringLiteral("Zerovan|bench"));

    QRandomGenerator random(42);
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines.append(randomLine(random, 100));
    for (int i = 0; i < lines.size(); i += 20) // every twentieth line names the user
        lines[i].replace(30, 15, QStringLiteral(" zerovan|bench "));

    for (const char *nick : {"Zerovan|bench", "zerovan_b"}) {
        connection.setNickname(QLatin1String(nick));
        int hits = 0;
        qint64 tested = 0;
        const double start = cpuSeconds();
        double elapsed = 0;
        do {
            for (const QString &line : std::as_const(lines))
                hits += controller->matchesHighlight(line, &chat, &connection) ? 1 : 0;
            tested += lines.size();
            elapsed = cpuSeconds() - start;
        } while (elapsed < 1.0);
        std::printf("agent_highlight_line: nickname %-14s %10.0f lines/s (%lld lines, %d highlights)\n", nick,
                    double(tested) / elapsed, static_cast<long long>(tested), hits);
    }
    std::printf("agent_highlight_line: nickname compilations: %llu (2 nicknames)\n",
                static_cast<unsigned long long>(controller->nicknameCompilations()));
    return 0;
}
