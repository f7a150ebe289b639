// bestGuessString on received IRC lines: 80-byte UTF-8 lines (mixed ASCII
// and multi-byte text), with the connection's encoding UTF-8, plus the same
// lines through a Windows code page and a Latin-1 fallback for comparison.
#include "core/utilities/text/RBEncodingExtensions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <cstdio>

namespace {

QList<QByteArray> makeLines(int count)
{
    const QByteArray pieces[] = {":nick!user@host PRIVMSG #channel :", "hello there ", "caf\xc3\xa9 ",
                                 "\xe6\x97\xa5\xe6\x9c\xac ", "\xe2\x82\xac 5 ", "plain ascii words "};
    QList<QByteArray> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        QByteArray line = pieces[0];
        int k = i;
        while (line.size() < 80) {
            line += pieces[1 + k % 5];
            k = k * 7 + 3;
        }
        // Cut at 80 bytes on a character boundary.
        qsizetype cut = 80;
        while (cut > 0 && (uchar(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        line.truncate(cut);
        line += QByteArray(80 - line.size(), 'x');
        lines.append(line);
    }
    return lines;
}

double run(const QList<QByteArray> &lines, quint32 encoding, int rounds, qsizetype *chars)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype total = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const QByteArray &line : lines)
            total += RBEncodingExtensions::bestGuessString(line, encoding).size();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    *chars = total;
    return double(lines.size()) * rounds / seconds;
}

} // namespace

int main()
{
    const QList<QByteArray> lines = makeLines(10000);
    QList<QByteArray> latin1Lines;
    for (QByteArray line : lines) {
        line[40] = char(0xE9); // not UTF-8 any more
        latin1Lines.append(line);
    }
    qsizetype chars = 0;
    run(lines, 4, 20, &chars); // warm-up
    const double utf8 = run(lines, 4, 200, &chars);
    std::printf("bestGuessString UTF-8, 80-byte lines:          %12.0f lines/s (%.1f MB/s)\n", utf8, utf8 * 80 / 1e6);
    const double cp1252 = run(lines, 12, 50, &chars);
    std::printf("bestGuessString CP1252 (iconv), same lines:    %12.0f lines/s\n", cp1252);
    const double fallback = run(latin1Lines, 4, 50, &chars);
    std::printf("bestGuessString UTF-8 failing to Latin-1:      %12.0f lines/s\n", fallback);
    std::printf("target: 2000000 lines/s for UTF-8 -> %s\n", utf8 >= 2e6 ? "met" : "NOT met");
    return 0;
}
