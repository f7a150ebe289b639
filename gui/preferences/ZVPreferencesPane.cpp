/*
 * Provides the base preference pane and the registries from which panes and their views are made.
 * make() looks up a pane class by full label and falls back to a plain pane, whose loadMainView()
 * looks up a view maker by short label. Makers therefore have to be registered before the pane or
 * view they serve is asked for. The view is built at the first mainView() call and then kept.
 */
#include "gui/preferences/ZVPreferencesPane.h"

#include "core/utilities/TQImageTransformers.h"

#include <QApplication>
#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPanes, "zerovan.gui.preferences.panes")

namespace {

// A function-local static is built at the first call, so registering works even while other static
// objects are still being set up.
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

ZVPreferencesPane::~ZVPreferencesPane()
{
    // A view the window never showed has no parent to take it.
    if (m_mainView && !m_mainView->parent())
        delete m_mainView.data();
}

void ZVPreferencesPane::setLabel(const QString &label)
{
    m_label = label;
    m_shortLabel = shortLabelFor(label);
    const QImage image = imageNamed(m_shortLabel);
    m_icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// Gives the key for view makers and icons: "Flood Protection" becomes "FloodProtection".
QString ZVPreferencesPane::shortLabelFor(const QString &label)
{
    QString shortLabel = label;
    shortLabel.remove(QLatin1Char(' '));
    shortLabel.remove(QLatin1Char('&'));
    return shortLabel;
}

QImage ZVPreferencesPane::imageNamed(const QString &name)
{
    // The bare name is tried first, then .png, then .tiff; the first image that loads wins.
    for (const QString &candidate : {name, name + QStringLiteral(".png"), name + QStringLiteral(".tiff")}) {
        const QImage image = RBCachedImageTransformer::loadResourceImage(candidate);
        if (!image.isNull())
            return image;
    }
    return QImage();
}

QWidget *ZVPreferencesPane::mainView()
{
    // A null result is not remembered as done: the next call tries to load again.
    if (!m_mainView)
        m_mainView = loadMainView();
    return m_mainView;
}

QWidget *ZVPreferencesPane::loadMainView()
{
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
    // isAncestorOf() is false for the widget itself, hence the separate test for the view holding
    // the focus.
    if (m_mainView && focus && (focus == m_mainView || m_mainView->isAncestorOf(focus)))
        focus->clearFocus();
}

void ZVPreferencesPane::registerPane(const QString &label, PaneMaker maker)
{
    // insert() replaces an earlier maker with the same label, so the last registration counts.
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
    // A missing maker and one that returns null both lead to the plain pane below, so callers
    // always get an object.
    if (const PaneMaker maker = paneMakers().value(label))
        if (ZVPreferencesPane *pane = maker(label, category))
            return pane;
    return new ZVPreferencesPane(label, category);
}

ZVPreferencesPane *ZVPreferencesPane::makePluginPane(const QString &bundlePath)
{
    return pluginPaneMaker() ? pluginPaneMaker()(bundlePath) : nullptr;
}
