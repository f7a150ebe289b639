/*
 * Turns a library from the user's Plug-ins folder into a preferences page. install() registers
 * withBundle() as the maker of such pages; withBundle() asks refusal() about the path first, then
 * compares the library's interface identifier, and only then lets its code run. The loaders sit in
 * one process-wide table, so a second request for the same library reuses its loader. A page holds
 * a bare pointer to the library's controller and asks it for the view, which is why the loaders
 * must never be unloaded.
 */
#include "gui/preferences/pages/ZVPluginInstancePreferencesPane.h"

#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/preferences/window/ZVPluginInterfaceControllerProtocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPluginLoader>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPluginPanes, "zerovan.gui.preferences.plugins")

namespace {

const QString kLibrarySuffix = QStringLiteral("so");

// Empty when the item (not followed) is of the wanted kind, belongs to this
// user and cannot be written by group or others; else why not.
QString ownershipProblem(const QString &path, bool folder)
{
    struct stat st = {};
    // lstat() reports a symbolic link as a link, so one fails both kind tests below, wherever it
    // points.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be read").arg(path);
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a %2").arg(path, folder ? QStringLiteral("folder") : QStringLiteral("file"));
    // An item owned by another account is refused, root's included unless the program itself runs
    // as root.
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 is not owned by the user").arg(path);
    // Mode 0755 passes; 0775 has the group write bit and is refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 is writable by others").arg(path);
    return QString();
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash serves only the log line, so an unreadable file gives "-" and does not stop the
    // page.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QStringLiteral("-");
    return QString::fromLatin1(hash.result().toHex());
}

// By the library's path; never unloaded (its views and instance may live on).
QHash<QString, QPluginLoader *> &loaders()
{
    static QHash<QString, QPluginLoader *> loaded;
    return loaded;
}

} // namespace

ZVPluginInstancePreferencesPane::ZVPluginInstancePreferencesPane(const QString &label,
                                                                 ZVPluginInterfaceControllerProtocol *controller)
    : ZVPreferencesPane(label, QStringLiteral("Other")), m_controller(controller)
{
}

void ZVPluginInstancePreferencesPane::install()
{
    setPluginPaneMaker([](const QString &path) -> ZVPreferencesPane * { return withBundle(path); });
}

QString ZVPluginInstancePreferencesPane::refusal(const QString &path)
{
    const QFileInfo library(path);
    // The suffix is what follows the last dot, compared with case: "Notes.v2.so" passes with base
    // name "Notes.v2", while ".so" has an empty base name and is refused.
    if (library.suffix() != kLibrarySuffix || library.completeBaseName().isEmpty())
        return QStringLiteral("%1 is not a page library").arg(path);
    // The canonical path is empty when the folder does not exist.
    const QString folder = QFileInfo(ZVStyleExtensions::pluginFolder()).canonicalFilePath();
    if (folder.isEmpty())
        return QStringLiteral("there is no Plug-ins folder");
    // The path as given must lie in the folder; every step from the folder
    // down to the library is checked without following links.
    const QString absolute = QDir::cleanPath(library.absoluteFilePath());
    const QString given = QDir::cleanPath(ZVStyleExtensions::pluginFolder());
    QString relative;
    // Both the configured spelling and the resolved one are accepted, since the folder may itself
    // be reached through a link. cleanPath() has already folded any "..", and the added slash
    // keeps a sibling such as "Plug-ins2" from matching.
    if (absolute.startsWith(given + QLatin1Char('/')))
        relative = absolute.mid(given.size() + 1);
    else if (absolute.startsWith(folder + QLatin1Char('/')))
        relative = absolute.mid(folder.size() + 1);
    else
        return QStringLiteral("%1 lies outside the Plug-ins folder").arg(path);
    if (QString problem = ownershipProblem(folder, true); !problem.isEmpty())
        return problem;
    QString step = folder;
    const QStringList parts = relative.split(QLatin1Char('/'));
    // Every part but the last must be a folder. For "A/PlugIns/A.so", parts 0 and 1 are checked as
    // folders and part 2 as a regular file; the first problem ends the walk.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        step += QLatin1Char('/') + parts.at(i);
        if (QString problem = ownershipProblem(step, i + 1 < parts.size()); !problem.isEmpty())
            return problem;
    }
    return QString();
}

ZVPluginInstancePreferencesPane *ZVPluginInstancePreferencesPane::withBundle(const QString &path)
{
    QString why = refusal(path);
    ZVPluginInterfaceControllerProtocol *controller = nullptr;
    const QString real = QFileInfo(path).canonicalFilePath();
    if (why.isEmpty()) {
        // A new path gets a null entry here, which the reference then fills. The canonical key
        // makes different spellings of one library share a loader.
        QPluginLoader *&loader = loaders()[real];
        if (!loader)
            loader = new QPluginLoader(real);
        // The metadata is read without running the library's code, so a library for another
        // interface is turned away before instance() loads it.
        const QString iid = loader->metaData().value(QStringLiteral("IID")).toString();
        if (iid != QLatin1String(ZVPluginInterfaceControllerProtocol_iid)) {
            why = QStringLiteral("wrong IID \"%1\"").arg(iid);
        } else {
            QObject *root = loader->instance();
            controller = qobject_cast<ZVPluginInterfaceControllerProtocol *>(root);
            // A null root means that loading failed and the loader knows why; a root of another
            // type loaded but cannot serve as a page.
            if (!controller)
                why = root ? QStringLiteral("its root object is not a page controller") : loader->errorString();
        }
    }
    if (!controller) {
        qCWarning(lcPluginPanes).noquote() << QStringLiteral("Plug-in page %1 refused: %2").arg(path, why);
        return nullptr;
    }
    qCInfo(lcPluginPanes).noquote() << QStringLiteral("Plug-in page %1 (SHA-256 %2) loaded").arg(real, sha256Of(real));
    auto *pane = new ZVPluginInstancePreferencesPane(QFileInfo(path).completeBaseName(), controller);
    QIcon icon = controller->icon();
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileInfo(path));
    pane->setIcon(icon);
    return pane;
}

QWidget *ZVPluginInstancePreferencesPane::loadMainView()
{
    return m_controller->view();
}
