// Encodes and decodes a synthetic handshake snapshot (10 connections x 30
// chats, up to 5,000 members, 100 line records per chat) as a binary property
// list, including the QVariant conversion, and prints throughput and memory.
#include "core/utilities/storage/RBPlist.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>
#include <QVariant>

#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace {

// Resident and peak resident memory of this process in bytes.
qint64 statusField(const char *field)
{
    // The field name is passed with its colon. A line such as "VmRSS:   2048 kB" loses the name
    // and the padding, the first word gives 2048, and times 1024 that is 2,097,152 bytes. A file
    // that cannot be opened and a field that is not found both give -1.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Processor time of this process: less disturbed by other load than the clock.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Trimming comes first: it hands freed heap pages back to the system, so the new peak starts from
// memory really in use. Callers read VmRSS right afterwards as their base. If the file cannot be
// opened, the old peak stays and the next peak figure still includes it.
void resetPeak()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5"); // resets VmHWM to the current resident size
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The start time is fixed and all counts follow from the loop indexes, so two runs differ only in
// their identifiers, which have a constant length. Sizes and times can therefore be compared
// between runs.
QVariantMap snapshot()
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    QVariantList connections;
    for (int c = 0; c < 10; ++c) {
        QVariantList chats;
        for (int k = 0; k < 30; ++k) {
            // The first chat of each connection is the big one; the others spread between 5 and
            // 404 members. Chat 1 gets 5 + 37 = 42, and chat 11 gets 5 + 407 % 400 = 12. That
            // makes 10,440 members per connection and 104,400 in all.
            const int memberCount = k == 0 ? 5000 : 5 + (k * 37) % 400;
            QVariantList members;
            for (int m = 0; m < memberCount; ++m)
                members << QVariantMap{{QStringLiteral("nickname"), QStringLiteral("nick%1_%2").arg(k).arg(m)},
                                       {QStringLiteral("username"), QStringLiteral("~user%1").arg(m)},
                                       {QStringLiteral("hostname"), QStringLiteral("host-%1.example.net").arg(m % 977)},
                                       {QStringLiteral("modes"), qint64(m % 7 == 0 ? 2 : 0)},
                                       {QStringLiteral("away"), m % 11 == 0}};
            // The lines are 61,003 ms apart, so most times carry a fraction of a second that has
            // to survive the round trip. The smile makes every text non-ASCII, and a binary
            // property list stores such strings as UTF-16, two bytes per character here.
            QVariantList lines;
            for (int l = 0; l < 100; ++l)
                lines << QVariantMap{{QStringLiteral("time"), start.addMSecs(qint64(l) * 61003)},
                                     {QStringLiteral("kind"), qint64(l % 6)},
                                     {QStringLiteral("nickname"), QStringLiteral("nick%1_%2").arg(k).arg(l % 40)},
                                     {QStringLiteral("text"),
                                      QStringLiteral("line %1 in chat %2: some ordinary chat text, with a link "
                                                     "https://example.org/%3 and a smile \u263A")
                                          .arg(l).arg(k).arg(l * 7)},
                                     {QStringLiteral("identifier"), uuid()}};
            chats << QVariantMap{{QStringLiteral("name"), QStringLiteral("#channel-%1").arg(k)},
                                 {QStringLiteral("topic"), QStringLiteral("Topic of channel %1").arg(k)},
                                 {QStringLiteral("identifier"), uuid()},
                                 {QStringLiteral("joined"), true},
                                 {QStringLiteral("members"), members},
                                 {QStringLiteral("lines"), lines}};
        }
        connections << QVariantMap{{QStringLiteral("identifier"), uuid()},
                                   {QStringLiteral("name"), QStringLiteral("Network %1").arg(c)},
                                   {QStringLiteral("nickname"), QStringLiteral("me")},
                                   {QStringLiteral("port"), qint64(6697)},
                                   {QStringLiteral("chats"), chats}};
    }
    return QVariantMap{{QStringLiteral("connections"), connections},
                       {QStringLiteral("version"), qint64(2)}};
}

} // namespace

int main()
{
    // Lives until the end of main, so it is part of both memory bases and drops out of the
    // differences. It is also what the decoded result is compared with.
    const QVariant input = snapshot();
    constexpr int rounds = 5;

    resetPeak();
    qint64 base = statusField("VmRSS:");
    QByteArray encoded;
    QElapsedTimer timer;
    timer.start();
    double cpu = cpuSeconds();
    for (int i = 0; i < rounds; ++i) {
        // Frees the previous output first. Otherwise two outputs would exist at once from the
        // second round on, and the peak would count both.
        encoded.clear();
        encoded = RBPlist::writeBinary(input);
    }
    const double encodeSecs = double(timer.nsecsElapsed()) / 1e9 / rounds;
    const double encodeCpu = (cpuSeconds() - cpu) / rounds;
    // The peak since resetPeak less the resident size just after it: what encoding added at its
    // highest point in any of the rounds.
    const qint64 encodePeak = statusField("VmHWM:") - base;
    const double mb = double(encoded.size()) / 1e6;

    // Starts a new measurement with the input and the encoded bytes already in memory, so the
    // decode figures cover only the reader's working memory and its result.
    resetPeak();
    base = statusField("VmRSS:");
    QVariant decoded;
    // Only the reading is timed, not freeing the previous round's result.
    qint64 decodeNs = 0;
    double decodeCpu = 0;
    for (int i = 0; i < rounds; ++i) {
        // Emptying the variable here also keeps the old and the new result from adding up in the
        // peak.
        decoded = QVariant();
        timer.restart();
        cpu = cpuSeconds();
        decoded = RBPlist::readBinary(encoded);
        decodeNs += timer.nsecsElapsed();
        decodeCpu += cpuSeconds() - cpu;
    }
    const double decodeSecs = double(decodeNs) / 1e9 / rounds;
    decodeCpu /= rounds;
    const qint64 decodePeak = statusField("VmHWM:") - base;
    // Gives back what the reader has freed, so that the resident size less the base comes close to
    // the size of the one result still held.
    malloc_trim(0);
    const qint64 decodeKept = statusField("VmRSS:") - base;

    std::printf("encoded size            %.2f MB\n", mb);
    std::printf("encode                  %.3f s  %.1f MB/s  (processor time: %.1f MB/s)\n", encodeSecs,
                mb / encodeSecs, mb / encodeCpu);
    std::printf("decode                  %.3f s  %.1f MB/s  (processor time: %.1f MB/s)\n", decodeSecs,
                mb / decodeSecs, mb / decodeCpu);
    std::printf("encode peak extra       %.2f x encoded size (output included)\n", double(encodePeak) / double(encoded.size()));
    std::printf("decode peak extra       %.2f x encoded size (result included)\n", double(decodePeak) / double(encoded.size()));
    std::printf("decode result alone     %.2f x encoded size\n", double(decodeKept) / double(encoded.size()));
    // If the peak is 9 times the encoded size and the result alone 7 times, the reader needed
    // about 2 times the size for itself while working.
    std::printf("decode working memory   %.2f x encoded size (peak less result)\n",
                double(decodePeak - decodeKept) / double(encoded.size()));
    std::printf("round trip equal        %s\n", decoded == input ? "yes" : "NO");
    // Compares the last round's result with the input in depth, and the exit code lets a script
    // notice a mismatch.
    return decoded == input ? 0 : 1;
}
