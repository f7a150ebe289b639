// The IRC receiving path on one core: a generated mix of channel messages,
// notices, joins and parts, mode changes, numerics and CTCP, in 4 KiB reads.
// 1) decode (best-guess, UTF-8), split at CR/LF and parse each line;
// 2) the same through the protocol object's dispatch to empty callbacks.
#include "agent/engine/protocol/IRCObjectCore.h"
#include "agent/engine/protocol/IRCParser.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/text/RBEncodingExtensions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Gives the same bytes on each run. Reads are cut just after a line end, so no line spans two of
// them. The first measurement depends on that, as it splits each read by itself.
QList<QByteArray> makeReads(int lineCount, qsizetype *totalLines)
{
    // Two of the words are multi-byte UTF-8, so the decoder cannot stay on plain ASCII. The
    // modulus 14 in the lambda below must match the number of words.
    const QByteArray words[] = {"hello",   "there", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
                                "zerovan", "the",   "quick",       "brown",
                                "fox",     "jumps", "over",        "lazy",
                                "dogs",    "!!"};
    auto text = [&](int seed, int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i) {
            if (i)
                out += ' ';
            // For seed 1 the indices are 31 % 14 = 3, then 38 % 14 = 10, then 3 again: a step of 7
            // in 14 words alternates between two of them.
            out += words[(seed * 31 + i * 7) % 14];
        }
        return out;
    };
    QList<QByteArray> lines;
    for (int i = 0; i < lineCount; ++i) {
        // The moduli 97, 13 and 251 share no factor, so a combination of nickname, user and host
        // returns after 316,511 lines, more than the 200,000 generated.
        const QByteArray nick = "nick" + QByteArray::number(i % 97);
        const QByteArray prefix = ":" + nick + "!~user" + QByteArray::number(i % 13) + "@host-" +
                                  QByteArray::number(i % 251) + ".example.net ";
        // Cases 0 to 9 take one line in twenty each, and the default takes the other half. Of
        // 200,000 lines, 100,000 are plain channel messages.
        switch (i % 20) {
        case 0:
            lines << prefix + "JOIN #zerovan";
            break;
        case 1:
            lines << prefix + "PART #zerovan :" + text(i, 3);
            break;
        case 2:
            lines << ":irc.example.net 353 me = #zerovan :@op +voice " + text(i, 12);
            break;
        case 3:
            lines << prefix + "MODE #zerovan +ov " + nick + " other";
            break;
        case 4:
            // The literal is split after \x01 because the A of ACTION is a hexadecimal digit and
            // would join the escape. The V of VERSION below is not, so that one stays whole.
            lines << prefix +
                         "PRIVMSG #zerovan :\x01"
                         "ACTION " +
                         text(i, 6) + "\x01";
            break;
        case 5:
            lines << prefix + "PRIVMSG me :\x01VERSION\x01";
            break;
        case 6:
            lines << ":irc.example.net 332 me #zerovan :" + text(i, 10);
            break;
        case 7:
            lines << prefix + "NOTICE #zerovan :" + text(i, 8);
            break;
        case 8:
            lines << "PING :irc.example.net";
            break;
        case 9:
            lines << prefix + "QUIT :" + text(i, 2);
            break;
        default:
            // Message length runs from 4 to 15 words, so the parser meets short and long trailing
            // parameters.
            lines << prefix + "PRIVMSG #zerovan :" + text(i, 4 + i % 12);
            break;
        }
    }
    *totalLines = lines.size();
    QList<QByteArray> reads;
    QByteArray read;
    for (const QByteArray &line : lines) {
        read += line + "\r\n";
        // A read closes with the line that takes it to 4,096 bytes or more, so reads are slightly
        // longer than 4 KiB. The last one may be shorter.
        if (read.size() >= 4096) {
            reads << read;
            read.clear();
        }
    }
    if (!read.isEmpty())
        reads << read;
    return reads;
}

// Overrides nothing, so the second measurement adds no work of the benchmark's own to the protocol
// object's.
class EmptySink : public IRCObjectCore
{
};

} // namespace

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    qsizetype lineCount = 0;
    const QList<QByteArray> reads = makeReads(200000, &lineCount);
    qsizetype bytes = 0;
    for (const QByteArray &read : reads)
        bytes += read.size();
    std::printf("%lld lines, %lld bytes in %lld reads\n", (long long)lineCount, (long long)bytes,
                (long long)reads.size());

    // The best of five rounds is reported, which leaves out rounds slowed by other work on the
    // machine.
    constexpr int kRounds = 5;
    double bestParse = 0;
    // Adds up over all rounds, so the printed figure is five times that of one pass. Printing it
    // also keeps the parsing results in use.
    qsizetype params = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        qsizetype parsed = 0;
        for (const QByteArray &read : reads) {
            QString text = RBEncodingExtensions::bestGuessString(read, RBStringEncoding::UTF8);
            // CR becomes LF so that one search finds either ending. "PING :x\r\n" turns into "PING
            // :x" and an empty line, which the loop skips.
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            const QStringView all(text);
            qsizetype from = 0;
            while (from < all.size()) {
                qsizetype end = all.indexOf(QLatin1Char('\n'), from);
                // Text without a final line end is still taken as a line. Then from becomes one
                // more than the size, which ends the loop.
                if (end < 0)
                    end = all.size();
                // A view into text, not a copy, so text must stay unchanged until the line is
                // parsed.
                QStringView line = all.mid(from, end - from);
                from = end + 1;
                if (line.isEmpty())
                    continue;
                IRCParser::LineView view;
                IRCParser::parseLine(line, view);
                params += view.params.size();
                ++parsed;
            }
        }
        bestParse = std::max(bestParse, parsed / (timer.nsecsElapsed() / 1e9));
    }
    std::printf("decode + split + parse:          %10.0f lines/s (%lld parameters)\n", bestParse,
                (long long)params);

    EmptySink sink;
    // The generated numerics and the VERSION requests are addressed to "me". Registration is set
    // by hand because the mix holds no welcome numeric.
    sink.setNickname(QStringLiteral("me"));
    sink.setRegistered(true);
    double bestDispatch = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &read : reads)
            sink.postProcessReadData(read);
        bestDispatch = std::max(bestDispatch, lineCount / (timer.nsecsElapsed() / 1e9));
    }
    std::printf("... + dispatch to empty callbacks: %10.0f lines/s\n", bestDispatch);
    return 0;
}
