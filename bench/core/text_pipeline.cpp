// The text path of every received chat line: HTML escaping, formatting codes
// to spans, the stripped form, and one case-insensitive highlight search on
// it. Prints lines per second of CPU time for plain 80-character lines and
// for colour-heavy 400-character lines, on one thread.

#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/TQRegex.h"
#include "core/utilities/text/ZVColorUtilities.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// CPU time of this thread: time the machine gives to other work does not count.
class CpuTimer
{
public:
    void start() { m_start = now(); }
    qint64 nsecsElapsed() const { return now() - m_start; }

private:
    // The clock belongs to the calling thread, so start() and nsecsElapsed() must run on the same
    // one. The cast comes before the multiplication to keep the product in 64 bits: 3 seconds are
    // already 3,000,000,000 ns.
    static qint64 now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 m_start = 0;
};

// Besides ordinary words there are characters that HTML escaping must replace, a link with a
// query, and "quiet" and "nick", which the highlight pattern in main matches.
const char *const words[] = {"hello", "there", "the", "channel", "is", "quiet", "today", "&", "<b>", "a",
                             "link", "https://example.org/x?a=1&b=2", "lol", "ok", "nick", "what's", "up"};

// Adds words until the length is reached, then cuts to exactly that length, so the last word may
// be incomplete. About one gap in eight is a double space.
QString plainLine(QRandomGenerator &rng, int length)
{
    QString line;
    while (line.size() < length) {
        line += QString::fromLatin1(words[rng.bounded(int(std::size(words)))]);
        line += rng.bounded(8) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
    }
    line.truncate(length);
    return line;
}

// Puts one formatting code before every word: a two-digit colour, a foreground and background pair
// such as 3,12, bold, underline or reset, or a bare colour code. No word starts with a digit, so
// the bare code stays bare. The final cut can split a code.
QString colourLine(QRandomGenerator &rng, int length)
{
    QString line;
    while (line.size() < length) {
        switch (rng.bounded(5)) {
        case 0: line += QChar(0x03) + QString::number(rng.bounded(16)).rightJustified(2, QLatin1Char('0')); break;
        case 1: line += QChar(0x03) + QString::number(rng.bounded(16)) + QLatin1Char(',') + QString::number(rng.bounded(16)); break;
        case 2: line += QChar(0x02); break;
        case 3: line += QChar(rng.bounded(2) ? 0x1F : 0x0F); break;
        default: line += QChar(0x03); break;
        }
        line += QString::fromLatin1(words[rng.bounded(int(std::size(words)))]);
        line += QLatin1Char(' ');
    }
    line.truncate(length);
    return line;
}

// Lines per second of the whole path: the best of several trials, since
// other work on the machine only ever makes a trial slower.
double run(const QStringList &lines, const TQRegex &highlight, int rounds, int trials, qsizetype &checksum)
{
    double best = 0;
    for (int t = 0; t < trials; ++t) {
        CpuTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r) {
            for (const QString &line : lines) {
                // Escaping has to come first: done after coloredString, it would also escape the
                // markup of the spans. The stripped form is made from the raw line, not from the
                // HTML.
                const QString html = ZVColorUtilities::coloredString(IRCStringExtensions::escapedString(line));
                const QString plain = ZVColorUtilities::strippedString(line);
                const std::optional<TQRegexMatch> hit = highlight.findInString(plain);
                // Using every result keeps the compiler from dropping the work; main prints the
                // sum at the end.
                checksum += html.size() + plain.size() + (hit ? 1 : 0);
            }
        }
        // For example, 2,000 lines in 50 rounds are 100,000 lines; at 0.25 s of CPU time that is
        // 400,000 lines per second.
        best = std::max(best, double(lines.size()) * rounds / (double(timer.nsecsElapsed()) / 1e9));
    }
    return best;
}

// Nanoseconds per line of one stage (best of several trials).
template <typename F>
double stage(const QStringList &lines, int rounds, F &&f)
{
    // Starts above any real time because the smallest trial wins here, while run keeps the largest
    // rate.
    double best = 1e300;
    qsizetype sink = 0;
    for (int t = 0; t < 5; ++t) {
        CpuTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r) {
            for (const QString &line : lines)
                sink += f(line);
        }
        best = std::min(best, double(timer.nsecsElapsed()) / (double(lines.size()) * rounds));
    }
    // Makes the sum observable, so the calls to f cannot be optimised away. At worst it prints one
    // space.
    if (sink == 42)
        std::printf(" ");
    return best;
}

void stages(const char *label, const QStringList &lines, const TQRegex &highlight, int rounds)
{
    // The inputs of the later stages are prepared here, outside the timing, so each stage is
    // charged only for its own work.
    QStringList escaped, stripped;
    for (const QString &line : lines) {
        escaped.append(IRCStringExtensions::escapedString(line));
        stripped.append(ZVColorUtilities::strippedString(line));
    }
    const double esc = stage(lines, rounds, [](const QString &l) { return IRCStringExtensions::escapedString(l).size(); });
    const double col = stage(escaped, rounds, [](const QString &l) { return ZVColorUtilities::coloredString(l).size(); });
    const double str = stage(lines, rounds, [](const QString &l) { return ZVColorUtilities::strippedString(l).size(); });
    const double rx = stage(stripped, rounds, [&](const QString &l) { return qsizetype(highlight.findInString(l).has_value()); });
    std::printf("  %s per line: escapedString %.0f ns, coloredString %.0f ns, strippedString %.0f ns, findInString %.0f ns\n",
                label, esc, col, str, rx);
}

} // namespace

int main()
{
    // The fixed seed gives the same lines on every run. Both kinds draw from this one generator in
    // turn, so a change to one line builder also changes the other's lines.
    QRandomGenerator rng(42);
    QStringList plain, colour;
    for (int i = 0; i < 2000; ++i) {
        plain.append(plainLine(rng, 80));
        colour.append(colourLine(rng, 400));
    }
    // The result is dereferenced at once, so an edited pattern must remain valid. The word
    // boundaries let "nick" and "nickname" match, but not "nicknames".
    const TQRegex highlight =
        *TQRegex::regexWithPattern(QStringLiteral("\\b(?:zerovan|nick(?:name)?|quiet)\\b"), TQRegex::CaseInsensitive);

    qsizetype checksum = 0;
    run(plain, highlight, 5, 1, checksum); // warm-up
    const double p = run(plain, highlight, 50, 7, checksum);
    const double c = run(colour, highlight, 20, 7, checksum);
    std::printf("text_pipeline: plain 80-char lines:         %10.0f lines/s (target >= 300000)\n", p);
    std::printf("text_pipeline: colour-heavy 400-char lines: %10.0f lines/s (target >= 100000)\n", c);
    stages("plain", plain, highlight, 50);
    stages("colour", colour, highlight, 20);
    std::printf("(checksum %lld)\n", static_cast<long long>(checksum));
    return 0;
}
