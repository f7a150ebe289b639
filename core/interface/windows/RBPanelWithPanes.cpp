/*
 * Builds the inspector panel and fills it with collapsible panes. The registered builder creates
 * the panel and its scroll area and passes them to awakeFromNib(), which restores the saved
 * position and arranges for it to be saved at quit. loadPanes() defers to buildPanes(), which
 * replaces the whole outline, widens the panel to fit and then emits panesLoaded(). The widgets
 * are held by guarded pointers, so the methods check them and do nothing once the panel is gone.
 */
#include "core/interface/windows/RBPanelWithPanes.h"

#include "core/interface/windows/RBWindowPlacement.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

RB_SHARED_CLASS(RBInspector);

const QString RBInspectorViewKey = QStringLiteral("RBInspectorViewKey");
const QString RBInspectorImageKey = QStringLiteral("RBInspectorImageKey");
const QString RBInspectorTitleKey = QStringLiteral("RBInspectorTitleKey");
const QString RBInspectorExpandedKey = QStringLiteral("RBInspectorExpandedKey");

namespace {

const QString kPositionKey = QStringLiteral("Inspector Position");
const QString kStatesKey = QStringLiteral("Inspector");

// Refuses an owner of another class by returning false. The panel has no parent, so it is reported
// in topLevelObjects, while the scroll area belongs to the panel. awakeFromNib() comes last
// because it needs both widgets finished.
bool buildInspector(QObject *owner, QObjectList &topLevelObjects)
{
    auto *inspector = qobject_cast<RBInspector *>(owner);
    if (!inspector)
        return false;
    auto *panel = new QWidget(nullptr, Qt::Tool);
    panel->setObjectName(QStringLiteral("Inspector"));
    panel->setWindowTitle(QStringLiteral("Inspector"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->resize(260, 320);
    auto *scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    topLevelObjects.append(panel);
    inspector->awakeFromNib(panel, scroll);
    return true;
}

// The initialiser runs during static initialisation, so the builder gets registered without an
// explicit call. The returned true just gives the constant a value.
const bool inspectorRegistered = [] {
    RBNibLoadingSharedObject::registerInterface(QStringLiteral("Inspector"), buildInspector);
    return true;
}();

// Compares the exact stored type, so a variant of another type, or a missing entry, gives a null
// icon and no conversion is attempted.
QIcon iconOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QIcon>())
        return value.value<QIcon>();
    if (value.metaType() == QMetaType::fromType<QImage>())
        return QIcon(QPixmap::fromImage(value.value<QImage>()));
    if (value.metaType() == QMetaType::fromType<QPixmap>())
        return QIcon(value.value<QPixmap>());
    return QIcon();
}

} // namespace

RBInspector::RBInspector() : RBNibLoadingSharedObject(staticMetaObject) {}

RBInspector::~RBInspector()
{
    // The content views belong to others, so they are detached before the outline can take them
    // along as its children.
    if (m_outlineView)
        m_outlineView->releaseContentViews();
}

void RBInspector::awakeFromNib(QWidget *mainWindow, QScrollArea *scrollView)
{
    m_mainWindow = mainWindow;
    m_scrollView = scrollView;
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RBInspector::willTerminate);
    const QVariantList position = RBUserDefaults::standardUserDefaults()->listValue(kPositionKey);
    // Anything but a list of exactly two numbers is ignored, and the panel keeps its default
    // position.
    if (position.size() == 2 && RBNumberValue::isNumber(position[0]) && RBNumberValue::isNumber(position[1]))
        mainWindow->move(int(RBNumberValue::integerValue(position[0])), int(RBNumberValue::integerValue(position[1])));
    // Wherever it was left, it opens inside the screen.
    RBWindowPlacement::manage(mainWindow);
    RBWindowPlacement::keepOnScreen(mainWindow);
}

void RBInspector::willTerminate()
{
    if (!m_mainWindow)
        return;
    // pos() and move() both measure from the window frame, so a saved point such as [40, 60]
    // brings the panel back to the same place.
    const QPoint origin = m_mainWindow->pos();
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    defaults->setValue(kPositionKey, QVariantList{qint64(origin.x()), qint64(origin.y())});
    defaults->synchronize();
}

void RBInspector::show()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->show();
    m_mainWindow->raise();
}

void RBInspector::hide()
{
    if (m_mainWindow)
        m_mainWindow->hide();
}

void RBInspector::toggle()
{
    if (m_mainWindow && m_mainWindow->isVisible())
        hide();
    else
        show();
}

void RBInspector::loadPanes(const QVariantList &panes)
{
    // The list is copied into the call, but its maps hold plain widget pointers, so the content
    // views must still exist when the event loop gets there. With this as context, the call is
    // dropped if the inspector is deleted first.
    QTimer::singleShot(0, this, [this, panes] { buildPanes(panes); });
}

void RBInspector::buildPanes(const QVariantList &panes)
{
    if (!m_scrollView)
        return;
    // Content views of the old set that come again must not go with it.
    if (m_outlineView)
        m_outlineView->releaseContentViews();
    auto *outline = new RBCollapsibleOutline;
    outline->resize(m_scrollView->viewport()->size());
    const QVariantMap states = RBUserDefaults::standardUserDefaults()->mapValue(kStatesKey);
    for (const QVariant &entry : panes) {
        const QVariantMap pane = entry.toMap();
        const QString title = pane.value(RBInspectorTitleKey).toString();
        // A saved state wins over the map's wish, even when it says closed. The title is the key,
        // so two panes with the same title share one saved state.
        const bool expanded = states.contains(title) ? RBBoolValue(states.value(title))
                                                     : RBBoolValue(pane.value(RBInspectorExpandedKey));
        outline->addPane(pane.value(RBInspectorViewKey).value<QWidget *>(), iconOf(pane.value(RBInspectorImageKey)),
                         title, expanded);
    }
    // takeWidget() passes ownership of the old outline to the caller, hence the delete. On the
    // first build it returns null, which delete accepts.
    delete m_scrollView->takeWidget();
    m_scrollView->setWidget(outline);
    // Must be set before fitWidthToPanes(), which measures the outline through this pointer.
    m_outlineView = outline;
    fitWidthToPanes();
    emit panesLoaded();
}

void RBInspector::fitWidthToPanes()
{
    if (!m_mainWindow || !m_scrollView || !m_outlineView)
        return;
    // The panel does not scroll sideways: it is as wide as its widest pane
    // needs (open or not), at the font and scale in use, so nothing is cut.
    int content = m_outlineView->minimumSizeHint().width();
    for (RBCollapsiblePane *pane : m_outlineView->panes()) {
        QWidget *view = pane->contentView();
        if (!view)
            continue;
        // Adds up the margins between the view and the outline's edge: those of the pane, its
        // layout and the outline's layout. A view needing 240 with 10 on either side asks for 260.
        const QMargins around = pane->contentsMargins() + (pane->layout() ? pane->layout()->contentsMargins() : QMargins())
                                + (m_outlineView->layout() ? m_outlineView->layout()->contentsMargins() : QMargins());
        content = qMax(content, view->minimumSizeHint().width() + around.left() + around.right());
    }
    const int scrollBar = m_scrollView->verticalScrollBar()->sizeHint().width();
    const int frame = 2 * m_scrollView->frameWidth();
    const QMargins panel = m_mainWindow->layout() ? m_mainWindow->layout()->contentsMargins() : QMargins();
    // Room for the vertical scroll bar is counted even while it is hidden, so its appearance cuts
    // nothing off. Content of 260 and a bar of 15, with no frame or margins, need 275.
    const int needed = content + scrollBar + frame + panel.left() + panel.right();
    m_mainWindow->setMinimumWidth(needed);
    // The panel is widened here but not narrowed, so a width chosen by the user survives a smaller
    // set. Growing moves the right edge, which may then lie beyond the screen.
    if (m_mainWindow->width() < needed) {
        m_mainWindow->resize(needed, m_mainWindow->height());
        RBWindowPlacement::keepOnScreen(m_mainWindow);
    }
}
