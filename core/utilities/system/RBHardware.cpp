/*
 * Counts processors and sizes thread pools by the result. Logical processors come from sysconf;
 * physical cores come from sysfs text files, read into a set of CPU numbers and then into a set of
 * distinct package and core pairs. An unreadable topology gives 0, which physicalCount() replaces
 * with the logical count.
 */
#include "core/utilities/system/RBHardware.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <unistd.h>

namespace {

QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(4096)).trimmed();
}

// "0-3,5,7-8" -> the listed numbers; an unreadable list gives nothing.
QSet<int> parseCpuList(const QString &text)
{
    QSet<int> cpus;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.trimmed().split(QLatin1Char('-'));
        bool okFirst = false, okLast = false;
        const int first = range.value(0).toInt(&okFirst);
        const int last = range.size() > 1 ? range.value(1).toInt(&okLast) : first;
        // One bad part voids the whole list, so a partial set is never returned: "0-3,5-" gives
        // nothing because the text after the last dash is no number.
        if (!okFirst || (range.size() > 1 && !okLast) || range.size() > 2 || last < first || last - first > 65536)
            return {};
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.insert(cpu);
    }
    return cpus;
}

std::unique_ptr<QThreadPool> makePool(int threads)
{
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(qMax(1, threads));
    return pool;
}

} // namespace

namespace RBHardware {

int logicalCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 1;
}

int physicalCountFromSysfs(const QString &cpuRoot)
{
    QDir root(cpuRoot);
    QSet<int> online = parseCpuList(readTrimmed(root.filePath(QStringLiteral("online"))));
    if (online.isEmpty()) {
        // No "online" list: every cpuN folder counts.
        const QStringList dirs = root.entryList({QStringLiteral("cpu*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &dir : dirs) {
            bool ok = false;
            const int n = dir.mid(3).toInt(&ok);
            // "cpu12" gives 12; a name such as "cpufreq" fails the conversion and is skipped.
            if (ok)
                online.insert(n);
        }
    }
    QSet<QPair<QString, QString>> cores;
    for (int cpu : std::as_const(online)) {
        const QString topology = root.filePath(QStringLiteral("cpu%1/topology/").arg(cpu));
        const QString core = readTrimmed(topology + QStringLiteral("core_id"));
        // One processor without a core_id voids the count, as leaving it out could make the result
        // too low.
        if (core.isEmpty())
            return 0;
        // Core numbers can repeat across packages, so the package is part of the key: two threads
        // of package 0, core 3 make one entry.
        cores.insert({readTrimmed(topology + QStringLiteral("physical_package_id")), core});
    }
    return int(cores.size());
}

int physicalCount()
{
    const int count = physicalCountFromSysfs(QStringLiteral("/sys/devices/system/cpu"));
    return count > 0 ? count : logicalCount();
}

std::unique_ptr<QThreadPool> logicalQueue() { return makePool(logicalCount()); }
std::unique_ptr<QThreadPool> physicalQueue() { return makePool(physicalCount()); }
std::unique_ptr<QThreadPool> serialQueue() { return makePool(1); }

} // namespace RBHardware
