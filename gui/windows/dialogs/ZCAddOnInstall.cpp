/*
 * Opens add-on paths by suffix, checks each item on disk, asks the user about plug-ins and
 * scripts, copies the item into the folder of its kind and brings up the matching preferences
 * page. Dropped files and paths given to openPaths take the same way: forPath picks the document
 * class, then readFromPath runs the refusal check, the question, the copy and the page in that
 * order. The subclasses supply the folder and page label and, where needed, the question and an
 * extra step on the shown page. Nothing is remembered between two paths.
 */
#include "gui/windows/dialogs/ZCAddOnInstall.h"

#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/windows/dialogs/ZVPrompter.h"

#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAddOnDocuments, "zerovan.gui.addons")

namespace {

const QString kStyle = QStringLiteral("zvr2Style");
const QString kEmoticons = QStringLiteral("zvr2Emoticons");
const QString kPlugin = QStringLiteral("zvr2Plugin");
const QString kScript = QStringLiteral("scpt");

// Without a trailing "/", so that a bundle's name is its last component.
// The styles pane (of the web views' module, known here by its class name).
bool isStylesPane(const QObject *pane)
{
    // Matched by class name through the meta-object, so the pane's header is not needed here; a
    // null pane gives false.
    return pane && pane->inherits("ZVTemplatesPreferencesPane");
}

QString trimmed(const QString &path)
{
    QString out = path;
    // "/a/b.scpt//" becomes "/a/b.scpt". The size test keeps a lone "/" from becoming empty.
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

bool inside(const QString &path, const QString &root)
{
    // The added "/" keeps siblings apart: with root "/a/b", "/a/b/c" is inside but "/a/bc" is not.
    // The root must therefore come without a trailing slash.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// Empty when no link inside the folder `root` leads out of it; else the first that does.
QString linkLeadingOut(const QString &root)
{
    // Links are looked at, never followed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo link = it.fileInfo();
        if (!link.isSymLink())
            continue;
        // Both as written and as resolved (a link may go through other links).
        const QString written = QDir::cleanPath(link.symLinkTarget());
        // Empty when the link's target does not exist; such a link is then judged by its written
        // target alone.
        const QString resolved = link.canonicalFilePath();
        if (written.isEmpty() || !inside(written, root) || (!resolved.isEmpty() && !inside(resolved, root)))
            return link.filePath();
    }
    return QString();
}

bool askToInstall(const QString &kind, const QString &path, const QString &why)
{
    // Only the last suffix is dropped: "My.Tool.zvr2Plugin" is shown as "My.Tool". Without the
    // trimming, a path ending in "/" would give an empty name.
    const QString name = QFileInfo(trimmed(path)).completeBaseName();
    // Only answer 0 counts as agreement, so "Install" has to stay the first button.
    return ZVPrompter::alert(QStringLiteral("Do you want to install the %1 \"%2\"?").arg(kind, name), why,
                             {QStringLiteral("Install"), QStringLiteral("Cancel")})
           == 0;
}

// Takes files dragged onto the main window when one of them is an add-on.
class DropFilter : public QObject
{
public:
    using QObject::QObject;

    // The local files among the dragged URLs that forPath knows, in drag order. The document
    // forPath makes serves only as a yes or no here and is dropped at once.
    static QStringList addOnPaths(const QMimeData *data)
    {
        QStringList paths;
        if (!data || !data->hasUrls())
            return paths;
        for (const QUrl &url : data->urls())
            if (url.isLocalFile() && ZCAddOnDocument::forPath(url.toLocalFile()))
                paths << url.toLocalFile();
        return paths;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // False hands the event on to the window, so drags without an add-on behave as if the
        // filter were not there; true ends the handling here.
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Drag-enter and drag-move events both derive from QDropEvent, so one cast serves the
            // two cases.
            auto *drag = static_cast<QDropEvent *>(event);
            if (addOnPaths(drag->mimeData()).isEmpty())
                return false;
            // A copy, so that the source of the drag is not told to remove its files. The action
            // is set before accept(), which keeps it.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const QStringList paths = addOnPaths(drop->mimeData());
            if (paths.isEmpty())
                return false;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // Called within the drop event itself, so any question to the user is asked before the
            // handler returns.
            ZCAddOnDocument::openPaths(paths);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

// The same four constants forPath compares with; a new kind has to be added in both places.
QStringList ZCAddOnDocument::extensions() { return {kStyle, kEmoticons, kPlugin, kScript}; }

std::unique_ptr<ZCAddOnDocument> ZCAddOnDocument::forPath(const QString &path)
{
    // A bundle may be a folder named with a trailing "/", which would hide its suffix. What counts
    // is the text after the last dot, in either case: "a.b.SCPT" is a script.
    const QString suffix = QFileInfo(trimmed(path)).suffix();
    if (suffix.compare(kStyle, Qt::CaseInsensitive) == 0)
        return std::make_unique<ZCStyleDocument>();
    if (suffix.compare(kEmoticons, Qt::CaseInsensitive) == 0)
        return std::make_unique<ZCEmoticonsDocument>();
    if (suffix.compare(kPlugin, Qt::CaseInsensitive) == 0)
        return std::make_unique<ZCPluginDocument>();
    if (suffix.compare(kScript, Qt::CaseInsensitive) == 0)
        return std::make_unique<ZCScriptDocument>();
    return nullptr;
}

void ZCAddOnDocument::openPaths(const QStringList &paths)
{
    // The result is not looked at, so a refused or declined item does not keep the later ones from
    // being opened.
    for (const QString &path : paths)
        if (const auto document = forPath(path))
            document->readFromPath(path);
}

void ZCAddOnDocument::install()
{
    // Each filter becomes a child of the window it is made for and is deleted with it.
    TQAllInOneController::setDropFilterMaker([](QWidget *window) -> QObject * { return new DropFilter(window); });
}

QString ZCAddOnDocument::refusal(const QString &path)
{
    const QString item = trimmed(path);
    struct stat st = {};
    // lstat looks at the item itself where stat would follow a link. The trimmed path matters too:
    // with a trailing "/" the system would resolve the link first and the test below would miss
    // it.
    if (::lstat(QFile::encodeName(item).constData(), &st) != 0)
        return QStringLiteral("it cannot be read");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a link");
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return QStringLiteral("it is not a file or folder");
    if (S_ISDIR(st.st_mode)) {
        // linkLeadingOut compares resolved targets with this root, so it must be resolved as well;
        // under a linked parent folder, even links that stay inside would otherwise seem to lead
        // out.
        const QString root = QFileInfo(item).canonicalFilePath();
        if (const QString link = linkLeadingOut(root); !link.isEmpty())
            return QStringLiteral("%1 leads outside it").arg(link);
    }
    return QString();
}

bool ZCAddOnDocument::readFromPath(const QString &path)
{
    if (const QString why = refusal(path); !why.isEmpty()) {
        qCWarning(lcAddOnDocuments).noquote() << QStringLiteral("Not installing %1: %2").arg(path, why);
        return false;
    }
    // Asked after the refusal check, so the user is not questioned about an item that cannot be
    // installed anyway.
    if (!confirm(path))
        return false;
    ZVStyleExtensions::installAddOnToPath(path, folder());
    ZVPreferencesController *preferences = ZVPreferencesController::shared();
    preferences->showWindow();
    preferences->selectPaneWithIdentifier(pane());
    // Looked up only after the page is selected; when there is no such pane the extra step is left
    // out and the result is still true.
    if (QObject *shown = preferences->paneWithIdentifier(pane()))
        didShowPane(shown, path);
    return true;
}

QString ZCStyleDocument::folder() const { return ZVStyleExtensions::stylesFolder(); }

void ZCStyleDocument::didShowPane(QObject *pane, const QString &path) const
{
    if (isStylesPane(pane)) {
        // Both methods are found by name at run time, so renaming them in the pane breaks this
        // without a compile error. The list is reloaded first, then the style is selected in it.
        QMetaObject::invokeMethod(pane, "reloadData");
        QMetaObject::invokeMethod(pane, "selectStyle", Q_ARG(QString, trimmed(path)));
    }
}

QString ZCEmoticonsDocument::folder() const { return ZVStyleExtensions::emoticonsFolder(); }

void ZCEmoticonsDocument::didShowPane(QObject *pane, const QString &) const
{
    if (isStylesPane(pane))
        QMetaObject::invokeMethod(pane, "reloadData");
}

QString ZCPluginDocument::folder() const { return ZVStyleExtensions::pluginFolder(); }

bool ZCPluginDocument::confirm(const QString &path) const
{
    return askToInstall(QStringLiteral("plug-in"), path,
                        QStringLiteral("A plug-in runs inside Zerovan Agent with all your rights. Install it only "
                                       "when you trust where it came from."));
}

QString ZCScriptDocument::folder() const { return ZVStyleExtensions::scriptsFolder(); }

bool ZCScriptDocument::confirm(const QString &path) const
{
    return askToInstall(QStringLiteral("script"), path,
                        QStringLiteral("A script runs as a program with all your rights. Install it only when you "
                                       "trust where it came from."));
}
