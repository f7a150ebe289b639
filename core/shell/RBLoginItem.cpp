/*
 * Switches the program's start at login on and off by keeping a desktop entry in the autostart
 * folder, and tells whether this run came from such an entry. The state is read from disk at each
 * query: an entry counts when the first argument of its Exec is the program's path, whatever the
 * file is called. setEnabled() hands copies of its strings to a worker, and a watcher brings the
 * result back to the object's thread, where m_pending and the busy flag are settled.
 */
#include "core/shell/RBLoginItem.h"

#include "core/shell/RBDesktopEntry.h"
#include "core/utilities/storage/RBAtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcLoginItem, "zerovan.loginitem")

namespace {

// The desktop file name comes first, then the application name; "foo.desktop" loses its
// 8-character ending, since entryPath() adds it again. An id that ends up empty or would make a
// hidden file gives the fixed fallback.
QString desktopIdOfThisProgram()
{
    QString id = QGuiApplication::desktopFileName();
    if (id.isEmpty())
        id = QCoreApplication::applicationName();
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    // A file name, never a path.
    id.replace(QLatin1Char('/'), QLatin1Char('-'));
    return id.isEmpty() || id.startsWith(QLatin1Char('.')) ? QStringLiteral("zerovan") : id;
}

// The program an autostart entry runs; empty for an entry without a usable Exec.
QString programOfEntry(const QHash<QString, QString> &entry)
{
    return RBDesktopEntry::execArguments(entry.value(QStringLiteral("Exec"))).value(0);
}

// Paths are compared after cleanPath(), which works on the text alone: "/opt/x/../a" equals
// "/opt/a", but a symbolic link does not equal its target.
QStringList entriesRunning(const QString &folder, const QString &programPath)
{
    QStringList matches;
    const QString wanted = QDir::cleanPath(programPath);
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        const auto entry = RBDesktopEntry::readGroup(file.filePath(), QStringLiteral("Desktop Entry"));
        if (!entry)
            continue;
        const QString program = programOfEntry(*entry);
        if (!program.isEmpty() && QDir::cleanPath(program) == wanted)
            matches.append(file.filePath());
    }
    return matches;
}

bool writeEntry(const QString &folder, const QString &path, const QByteArray &text)
{
    if (!QDir().mkpath(folder)) {
        qCWarning(lcLoginItem).noquote() << "Cannot create" << folder;
        return false;
    }
    QString error;
    if (!RBAtomicFile::write(path, text, &error)) {
        qCWarning(lcLoginItem).noquote() << "Cannot write the autostart entry:" << error;
        return false;
    }
    return true;
}

// A failed removal does not stop the loop, so the remaining entries still go; with no matching
// entry the result is true.
bool removeEntries(const QString &folder, const QString &programPath)
{
    bool ok = true;
    for (const QString &path : entriesRunning(folder, programPath)) {
        if (!QFile::remove(path)) {
            qCWarning(lcLoginItem).noquote() << "Cannot remove the autostart entry" << path;
            ok = false;
        }
    }
    return ok;
}

} // namespace

RBLoginItem::RBLoginItem(QObject *parent)
    : RBLoginItem(QCoreApplication::applicationFilePath(), desktopIdOfThisProgram(),
                  QGuiApplication::applicationDisplayName(), parent)
{
}

RBLoginItem::RBLoginItem(const QString &programPath, const QString &desktopId, const QString &name, QObject *parent)
    : QObject(parent), m_programPath(programPath), m_desktopId(desktopId), m_name(name)
{
}

RBLoginItem::~RBLoginItem()
{
    m_change.waitForFinished();
}

QString RBLoginItem::autostartFolder()
{
    return RBDesktopEntry::configHome() + QStringLiteral("/autostart");
}

QString RBLoginItem::entryPath() const
{
    return autostartFolder() + QLatin1Char('/') + m_desktopId + QStringLiteral(".desktop");
}

QByteArray RBLoginItem::entryText(const QString &programPath, const QString &name)
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + RBDesktopEntry::escapeString(name) + QLatin1Char('\n');
    // programOfEntry() reads the first argument back to recognise the entry, and
    // wasLaunchedAsLoginItem() looks for the second, so the program path has to come first.
    text += QStringLiteral("Exec=") + RBDesktopEntry::execValue({programPath, autostartArgument()}) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool RBLoginItem::isEnabled() const
{
    for (const QString &path : entriesRunning(autostartFolder(), m_programPath)) {
        const auto entry = RBDesktopEntry::readGroup(path, QStringLiteral("Desktop Entry"));
        // An entry with Hidden=true counts as switched off, so the search goes on to the next one.
        if (entry && entry->value(QStringLiteral("Hidden")) != QLatin1String("true"))
            return true;
    }
    return false;
}

void RBLoginItem::setEnabled(bool enabled)
{
    // One change at a time: a request made while busy waits for the one before.
    m_change.waitForFinished();
    // Counts the request before the worker starts. If a second request comes while the first
    // result is still queued, the count is 2; the first result lowers it to 1 and the busy flag
    // stays set until the second arrives.
    ++m_pending;
    setBusy(true);
    const QString folder = autostartFolder();
    const QString path = entryPath();
    const QString program = m_programPath;
    const QByteArray text = entryText(m_programPath, m_name.isEmpty() ? m_desktopId : m_name);
    // The lambda uses copies of local values and no member, so the worker does not read the object
    // from another thread.
    m_change = QtConcurrent::run([=] {
        return enabled ? writeEntry(folder, path, text) : removeEntries(folder, program);
    });
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, enabled] {
        const bool ok = watcher->result();
        watcher->deleteLater();
        if (--m_pending == 0)
            setBusy(false);
        emit changeFinished(enabled, ok);
    });
    // The future is set after connect(), so that a change that ends at once still reaches the
    // handler.
    watcher->setFuture(m_change);
}

void RBLoginItem::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit isBusyChanged(busy);
}

bool RBLoginItem::wasLaunchedAsLoginItem(const QStringList &arguments)
{
    return arguments.mid(1).contains(autostartArgument());
}

bool RBLoginItem::wasLaunchedAsLoginItem()
{
    return wasLaunchedAsLoginItem(QCoreApplication::arguments());
}

bool RBLoginItem::wasLaunchedByProcess(const QString &creatorCode, const QStringList &arguments)
{
    return creatorCode == QLatin1String("lgnw") && wasLaunchedAsLoginItem(arguments);
}

bool RBLoginItem::wasLaunchedByProcess(const QString &creatorCode)
{
    return wasLaunchedByProcess(creatorCode, QCoreApplication::arguments());
}
