/*
 * Makes the pages of the preferences window and supplies their views and icons from tables filled
 * by registration. make looks up a pane maker by full label and falls back to a plain pane;
 * mainView later calls loadMainView, which looks up a view maker by short label. Registration
 * therefore has to come before the first request for that pane or view. The pane holds its view
 * weakly, since a parent widget may delete it first.
 */
#include "gui/preferences/window/ZVPreferencesPane.h"

#include "core/interface/drawing/RBThemeIcons.h"
#include "core/utilities/observing/TQImageTransformers.h"

#include <QApplication>
#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPanes, "zerovan.gui.preferences.panes")

namespace {

// A static inside a function is made on first use, so registering works even from another file's
// static initialisers, whatever their order.
QHash<QString, ZVPreferencesPane::PaneMaker> &paneMakers()
{
    static QHash<QString, ZVPreferencesPane::PaneMaker> makers;
    return makers;
}

QHash<QString, ZVPreferencesPane::ViewMaker> &viewMakers()
{
    static QHash<QString, ZVPreferencesPane::ViewMaker> makers;
    return makers;
}

// Empty until setPluginPaneMaker is called; makePluginPane tests for that.
ZVPreferencesPane::PluginPaneMaker &pluginPaneMaker()
{
    static ZVPreferencesPane::PluginPaneMaker maker;
    return maker;
}

} // namespace

ZVPreferencesPane::ZVPreferencesPane(const QString &label, const QString &category, QObject *parent)
    : QObject(parent), m_category(category)
{
    setLabel(label);
}

// If a parent widget has already deleted the view, the QPointer is null and nothing is deleted
// twice. A view with a parent is left to that parent.
ZVPreferencesPane::~ZVPreferencesPane()
{
    // A view the window never showed has no parent to take it.
    if (m_mainView && !m_mainView->parent())
        delete m_mainView.data();
}

// Sets the short label and the icon along with the label, replacing an icon given through setIcon.
// A view already made is kept. The standard icon is tried first, then an image named after the
// short label, and the icon may end up null.
void ZVPreferencesPane::setLabel(const QString &label)
{
    m_label = label;
    m_shortLabel = shortLabelFor(label);
    m_icon = standardIcon(m_shortLabel);
    if (m_icon.isNull()) {
        const QImage image = imageNamed(m_shortLabel);
        m_icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    }
}

QString ZVPreferencesPane::displayLabelFor(const QString &label)
{
    // It holds executable script commands of any language; AppleScript does not run here.
    if (label == QLatin1String("AppleScript"))
        return QStringLiteral("Scripts");
    return label;
}

QIcon ZVPreferencesPane::standardIcon(const QString &shortLabel)
{
    using RBThemeIcons::Shape;
    struct Entry
    {
        const char *shortLabel;
        QStringList names;
        Shape shape;
    };
    // Keys are short labels, so a page labelled "User List" is found as "UserList". The table is
    // built once, on the first call.
    static const Entry entries[] = {
        {"Identities", {QStringLiteral("user-info"), QStringLiteral("avatar-default")}, Shape::Person},
        {"General", {QStringLiteral("preferences-system"), QStringLiteral("emblem-system")}, Shape::Gear},
        {"Status", {QStringLiteral("user-available")}, Shape::StatusDot},
        {"Alerts", {QStringLiteral("preferences-system-notifications"), QStringLiteral("dialog-information")},
         Shape::Bell},
        {"Transfers", {QStringLiteral("folder-download")}, Shape::Download},
        {"Styles", {QStringLiteral("preferences-desktop-theme"), QStringLiteral("preferences-desktop-font")},
         Shape::Brush},
        {"Colors", {QStringLiteral("preferences-color"), QStringLiteral("applications-graphics")}, Shape::Palette},
        {"Sounds", {QStringLiteral("audio-volume-high"), QStringLiteral("audio-speakers")}, Shape::Speaker},
        {"UserList", {QStringLiteral("system-users")}, Shape::People},
        {"Groups", {QStringLiteral("folder")}, Shape::Folder},
        {"AliasesShortcuts", {QStringLiteral("insert-text"), QStringLiteral("go-jump")}, Shape::Shortcut},
        {"Highlights", {QStringLiteral("starred"), QStringLiteral("emblem-favorite")}, Shape::Star},
        {"AppleScript", {QStringLiteral("text-x-script"), QStringLiteral("utilities-terminal")}, Shape::Script},
        {"Plug-ins", {QStringLiteral("application-x-addon")}, Shape::Puzzle},
        {"FloodProtection", {QStringLiteral("security-high")}, Shape::Shield},
        {"Keyboard", {QStringLiteral("preferences-desktop-keyboard"), QStringLiteral("input-keyboard")},
         Shape::Keyboard},
        {"Miscellaneous", {QStringLiteral("preferences-other"), QStringLiteral("applications-other")}, Shape::Dots},
        {"ShowAll", {QStringLiteral("view-app-grid"), QStringLiteral("view-grid"), QStringLiteral("preferences-system")},
         Shape::Grid},
    };
    for (const Entry &entry : entries)
        if (shortLabel == QLatin1String(entry.shortLabel))
            return RBThemeIcons::icon(entry.names, entry.shape);
    return QIcon();
}

// Only spaces and "&" are dropped: "Aliases & Shortcuts" becomes "AliasesShortcuts", while
// "Plug-ins" keeps its hyphen.
QString ZVPreferencesPane::shortLabelFor(const QString &label)
{
    QString shortLabel = label;
    shortLabel.remove(QLatin1Char(' '));
    shortLabel.remove(QLatin1Char('&'));
    return shortLabel;
}

QImage ZVPreferencesPane::imageNamed(const QString &name)
{
    // The bare name comes first, so a name that already has its extension is found as it stands.
    for (const QString &candidate : {name, name + QStringLiteral(".png"), name + QStringLiteral(".tiff")}) {
        const QImage image = RBCachedImageTransformer::loadResourceImage(candidate);
        if (!image.isNull())
            return image;
    }
    return QImage();
}

QWidget *ZVPreferencesPane::mainView()
{
    // Also true when an earlier view was deleted, so a new one is made then. A failure is not
    // remembered, and the next call tries again.
    if (!m_mainView)
        m_mainView = loadMainView();
    return m_mainView;
}

QWidget *ZVPreferencesPane::loadMainView()
{
    // An unknown short label gives an empty function, and a maker may itself return null; both end
    // in the warning and a null view.
    const ViewMaker maker = viewMakers().value(m_shortLabel);
    QWidget *view = maker ? maker(this) : nullptr;
    if (!view)
        qCWarning(lcPanes).noquote() << QStringLiteral("Warning! Could not load nib file \"%1\"").arg(m_shortLabel);
    return view;
}

void ZVPreferencesPane::willUnselect()
{
    // Taking the focus away commits a field's edit.
    QWidget *focus = QApplication::focusWidget();
    // Focus outside this page, for example in another window, is left alone.
    if (m_mainView && focus && (focus == m_mainView || m_mainView->isAncestorOf(focus)))
        focus->clearFocus();
}

void ZVPreferencesPane::registerPane(const QString &label, PaneMaker maker)
{
    // A second registration for the same label replaces the first.
    paneMakers().insert(label, std::move(maker));
}

void ZVPreferencesPane::registerView(const QString &shortLabel, ViewMaker maker)
{
    viewMakers().insert(shortLabel, std::move(maker));
}

bool ZVPreferencesPane::hasView(const QString &shortLabel)
{
    return viewMakers().contains(shortLabel);
}

void ZVPreferencesPane::setPluginPaneMaker(PluginPaneMaker maker)
{
    pluginPaneMaker() = std::move(maker);
}

ZVPreferencesPane *ZVPreferencesPane::make(const QString &label, const QString &category)
{
    // A maker that returns null counts as none, so the caller gets a pane in every case.
    if (const PaneMaker maker = paneMakers().value(label))
        if (ZVPreferencesPane *pane = maker(label, category))
            return pane;
    return new ZVPreferencesPane(label, category);
}

ZVPreferencesPane *ZVPreferencesPane::makePluginPane(const QString &bundlePath)
{
    return pluginPaneMaker() ? pluginPaneMaker()(bundlePath) : nullptr;
}
