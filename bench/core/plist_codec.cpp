// The binary property-list codec alone on the two shapes the program gives it:
//  - a keyed archive as the stored connection list writes it (records of
//    UIDs, UID arrays, strings and dates; ~2 M objects by default);
//  - a link snapshot: many small maps of strings, bools and integers, with
//    nested maps and lists, as the handshake sends it.
// Prints the median of a few rounds of encoding and decoding each, in
// processor time of this thread.
//
//   bench_plist_codec [archive lines] [snapshot people] [rounds] [encode|decode]
// (the last to time one direction only, for profiling)
#include "bench/BenchSupport.h"
#include "core/utilities/storage/RBPlist.h"

#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

QVariant uid(quint64 v)
{
    return QVariant::fromValue(RBUid{v});
}

// An archive of `lines` history lines, each a dictionary of five keys (two
// unique strings, two shared ones and a date), laid out as the keyed
// archiver lays them out.
QVariant archive(int lines)
{
    QVariantList objects{QStringLiteral("$null")};
    auto append = [&](const QVariant &v) {
        objects.append(v);
        return quint64(objects.size() - 1);
    };
    const QString classKey = QStringLiteral("$class");
    const quint64 dictClass = append(QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSDictionary")},
                                                 {QStringLiteral("$classes"), QStringList{QStringLiteral("NSDictionary"), QStringLiteral("NSObject")}}});
    const quint64 dateClass = append(QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSDate")},
                                                 {QStringLiteral("$classes"), QStringList{QStringLiteral("NSDate"), QStringLiteral("NSObject")}}});
    const QStringList keyNames{QStringLiteral("date"), QStringLiteral("msgDescription"), QStringLiteral("msgID"),
                               QStringLiteral("msgNickname"), QStringLiteral("msgType")};
    QList<quint64> keyUids;
    for (const QString &k : keyNames)
        keyUids.append(append(k));
    const quint64 type = append(QStringLiteral("msgMessage"));
    QList<quint64> nicks;
    for (int i = 0; i < 7; ++i)
        nicks.append(append(QStringLiteral("someone%1").arg(i)));
    const QString keysKey = QStringLiteral("NS.keys");
    const QString objectsKey = QStringLiteral("NS.objects");
    const QString timeKey = QStringLiteral("NS.time");
    for (int l = 0; l < lines; ++l) {
        const quint64 self = append(QVariant());
        const quint64 date = append(QVariant::fromValue(RBPlistRecord{{{classKey, uid(dateClass)}, {timeKey, 8.1e8 + l * 0.25}}}));
        const quint64 text = append(QStringLiteral("line %1 of a conversation about nothing in particular, eighty-ish chars").arg(l));
        const quint64 id = append(QStringLiteral("L%1-4f1c-9a3e-%2").arg(l, 8, 16, QLatin1Char('0')).arg(l * 7919, 12, 16, QLatin1Char('0')));
        RBUidArray keys{keyUids};
        RBUidArray values{{date, text, id, nicks.at(l % 7), type}};
        objects[qsizetype(self)] = QVariant::fromValue(RBPlistRecord{{{classKey, uid(dictClass)},
                                                                      {keysKey, QVariant::fromValue(keys)},
                                                                      {objectsKey, QVariant::fromValue(values)}}});
    }
    return QVariantMap{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                       {QStringLiteral("$version"), qint64(100000)},
                       {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(1)}}},
                       {QStringLiteral("$objects"), objects}};
}

// A snapshot of `people` member maps spread over channels of 25.
QVariant snapshot(int people)
{
    QVariantList channels;
    const QString nickKey = QStringLiteral("nickname"), userKey = QStringLiteral("username"),
                  hostKey = QStringLiteral("hostname"), modesKey = QStringLiteral("modes"),
                  awayKey = QStringLiteral("away"), opKey = QStringLiteral("isOperator");
    for (int c = 0; c * 25 < people; ++c) {
        QVariantList members;
        for (int m = 0; m < 25; ++m) {
            const int p = c * 25 + m;
            members << QVariantMap{{nickKey, QStringLiteral("person%1").arg(p)},
                                   {userKey, QStringLiteral("~u%1").arg(p % 1000)},
                                   {hostKey, QStringLiteral("host-%1.example.net").arg(p % 977)},
                                   {modesKey, qint64(m % 5 == 0 ? 2 : 0)},
                                   {awayKey, p % 11 == 0},
                                   {opKey, m == 0}};
        }
        channels << QVariantMap{{QStringLiteral("name"), QStringLiteral("#channel-%1").arg(c)},
                                {QStringLiteral("topic"), QStringLiteral("Topic of channel %1").arg(c)},
                                {QStringLiteral("joined"), true},
                                {QStringLiteral("index"), qint64(c)},
                                {QStringLiteral("modes"), QVariantMap{{QStringLiteral("n"), true}, {QStringLiteral("t"), true}}},
                                {QStringLiteral("members"), members}};
    }
    return QVariantMap{{QStringLiteral("channels"), channels}, {QStringLiteral("version"), qint64(2)}};
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run(const char *name, const QVariant &input, int rounds, const QByteArray &only)
{
    std::vector<double> enc, dec;
    QByteArray bytes = RBPlist::writeBinary(input);
    for (int i = 0; i < (only == "decode" ? 0 : rounds); ++i) {
        bytes.clear();
        const double t = cpuSeconds();
        bytes = RBPlist::writeBinary(input);
        enc.push_back(cpuSeconds() - t);
    }
    QVariant back;
    for (int i = 0; i < (only == "encode" ? 0 : rounds); ++i) {
        back = QVariant();
        const double t = cpuSeconds();
        back = RBPlist::readBinary(bytes);
        dec.push_back(cpuSeconds() - t);
    }
    std::printf("%-9s %7.2f MB  encode %7.1f ms  decode %7.1f ms  (median of %d)  read back %s\n", name,
                double(bytes.size()) / 1e6, median(enc) * 1e3, median(dec) * 1e3, rounds,
                back.isValid() || only == "encode" ? "ok" : "FAILED");
}

} // namespace

int main(int argc, char **argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 500000;
    const int people = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const QByteArray only = argc > 4 ? QByteArray(argv[4]) : QByteArray();
    if (lines > 0)
        run("archive", archive(lines), rounds, only);
    if (people > 0)
        run("snapshot", snapshot(people), rounds, only);
    return 0;
}
