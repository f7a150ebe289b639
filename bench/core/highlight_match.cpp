// Highlight matching: every word's eight expressions against 100-character
// lines, as the agent's highlight test runs them (lowercased text, stop at
// the first expression that finds something). Prints lines per second for
// 1, 10 and 50 words, with lines that never match (every expression runs)
// and with a mix where some lines match.
#include "bench/BenchSupport.h"

#include "core/model/directory/ZVHighlight.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

double linesPerSecond(const std::vector<std::unique_ptr<ZVHighlight>> &words, const QStringList &lines, int *hits)
{
    QElapsedTimer timer;
    timer.start();
    int matched = 0;
    int rounds = 0;
    qint64 elapsed = 0;
    do {
        for (const QString &line : lines) {
            const QString text = line.toLower();
            for (const auto &word : words) {
                if (word->matchesString(text)) {
                    ++matched;
                    break;
                }
            }
        }
        ++rounds;
        elapsed = timer.nsecsElapsed();
    } while (elapsed < 1'000'000'000LL);
    *hits = matched / rounds;
    return double(lines.size()) * rounds / (double(elapsed) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QRandomGenerator random(42);

    QStringList quiet;
    for (int i = 0; i < 2000; ++i)
        quiet.append(randomLine(random, 100));
    QStringList mixed = quiet;
    for (int i = 0; i < mixed.size(); i += 10) // every tenth line names someone
        mixed[i].replace(40, 8, QStringLiteral(" word3! "));

    for (int count : {1, 10, 50}) {
        std::vector<std::unique_ptr<ZVHighlight>> words;
        for (int i = 0; i < count; ++i)
            words.push_back(std::make_unique<ZVHighlight>(QStringLiteral("word%1").arg(i)));
        int hits = 0;
        const double quietRate = linesPerSecond(words, quiet, &hits);
        std::printf("highlight_match: %2d words, %3d expressions, no match:   %10.0f lines/s (%d of %lld matched)\n",
                    count, count * 8, quietRate, hits, static_cast<long long>(quiet.size()));
        const double mixedRate = linesPerSecond(words, mixed, &hits);
        std::printf("highlight_match: %2d words, %3d expressions, 10%% match:  %10.0f lines/s (%d of %lld matched)\n",
                    count, count * 8, mixedRate, hits, static_cast<long long>(mixed.size()));
    }
    return 0;
}
