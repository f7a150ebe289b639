// The binary property-list writer on the record the agent stores for every
// line of a busy channel: the line's fields in key order (as the log
// controller hands them over, without building a dictionary), fourteen keys,
// eight strings with a different text each time, five bools and a colour.
// Prints the processor time per record (median of a few rounds) and the
// record's size.
//
//   bench_plist_line_record [records per round] [rounds]
#include "bench/BenchSupport.h"
#include "core/utilities/storage/RBPlist.h"

#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QVariant lineRecord(int i)
{
    const QString nick = QStringLiteral("member%1").arg(i % 2000);
    const QString user = QStringLiteral("~u%1").arg(i % 2000);
    const QString host = QStringLiteral("host-%1.users.example.net").arg(i % 2000);
    const QString text = QStringLiteral("message %1 about the build, the tests and what to do next").arg(i);
    QVariantMap line{{QStringLiteral("msgChat"), QStringLiteral("#big")},
                     {QStringLiteral("msgColor"), qint64(i % 16)},
                     {QStringLiteral("msgCurrent"), true},
                     {QStringLiteral("msgDescription"), text},
                     {QStringLiteral("msgHighlighted"), false},
                     {QStringLiteral("msgHostname"), host},
                     {QStringLiteral("msgNickname"), nick},
                     {QStringLiteral("msgNoisy"), false},
                     {QStringLiteral("msgOutgoing"), false},
                     {QStringLiteral("msgRaw"), QStringLiteral(":%1!%2@%3 PRIVMSG #big :%4").arg(nick, user, host, text)},
                     {QStringLiteral("msgStatus"), false},
                     {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
                     {QStringLiteral("msgUserhost"), user + QLatin1Char('@') + host},
                     {QStringLiteral("msgUsername"), user}};
    RBPlistRecord record;
    for (auto it = line.cbegin(); it != line.cend(); ++it)
        record.fields.append({it.key(), it.value()});
    return QVariant::fromValue(record);
}

} // namespace

int main(int argc, char **argv)
{
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<QVariant> input;
    input.reserve(size_t(records));
    for (int i = 0; i < records; ++i)
        input.push_back(lineRecord(i));
    std::vector<double> times;
    qsizetype bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        bytes = 0;
        const double t = cpuSeconds();
        for (const QVariant &record : input)
            bytes += RBPlist::writeBinary(record).size();
        times.push_back(cpuSeconds() - t);
    }
    std::sort(times.begin(), times.end());
    std::printf("line record  %5lld bytes  %7.0f ns per record  (median of %d rounds of %d)\n",
                static_cast<long long>(bytes / records), times[times.size() / 2] / records * 1e9, rounds, records);
    return 0;
}
