/*
 * Builds the preferences window and moves it between an overview of pane buttons and one page per
 * pane. The constructor fills a list of panes, and both the overview and the toolbar are made from
 * that list, so panes must be added first. Clicks on either go by pane label through
 * selectPaneWithIdentifier to switchTo, the one place that changes the active pane and calls the
 * panes' select and unselect hooks. Afterwards markSelected brings the toolbar's check marks in
 * line with the pane that is really active. The hub's pointer to the window is cleared on close
 * and again on destruction.
 */
#include "gui/preferences/window/ZVPreferencesWindow.h"

#include "core/interface/windows/RBWindowPlacement.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/core/base/ZVWebModule.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Serves both as the window's object name and as the key its placement is managed under, so
// changing it loses frames already saved.
const QString FrameKey = QStringLiteral("PreferencePanel");
// The array order is the order of the headings in the overview. A pane whose category is not one
// of these strings gets no overview button, though it can still be selected by its label.
const QString Categories[] = {QStringLiteral("Data Control"), QStringLiteral("Appearance"),
                              QStringLiteral("Automation"), QStringLiteral("Other")};

} // namespace

const QList<QPair<QString, QString>> &ZVPreferencesWindow::standardPanes()
{
    // The list order becomes the order of the panes in the window, and so of the buttons within
    // each category. The labels are also the identifiers that the toolbar and
    // selectPaneWithIdentifier look up, so a renamed label must be changed in
    // toolbarDefaultItemIdentifiers too.
    static const QList<QPair<QString, QString>> panes = {
        {QStringLiteral("Identities"), Categories[0]},
        {QStringLiteral("General"), Categories[0]},
        {QStringLiteral("Status"), Categories[0]},
        {QStringLiteral("Alerts"), Categories[0]},
        {QStringLiteral("Transfers"), Categories[0]},
        {QStringLiteral("Styles"), Categories[1]},
        {QStringLiteral("Colors"), Categories[1]},
        {QStringLiteral("Sounds"), Categories[1]},
        {QStringLiteral("User List"), Categories[1]},
        {QStringLiteral("Groups"), Categories[1]},
        {QStringLiteral("Aliases & Shortcuts"), Categories[2]},
        {QStringLiteral("Highlights"), Categories[2]},
        {QStringLiteral("AppleScript"), Categories[2]},
        {QStringLiteral("Plug-ins"), Categories[2]},
        {QStringLiteral("Flood Protection"), Categories[3]},
        {QStringLiteral("Keyboard"), Categories[3]},
        {QStringLiteral("Miscellaneous"), Categories[3]},
    };
    return panes;
}

QStringList ZVPreferencesWindow::toolbarDefaultItemIdentifiers()
{
    // Apart from the Show All entry and the empty separator entry, each string has to equal a
    // pane's label exactly. One that matches no pane still gets a toolbar item, but without an
    // icon, and clicking it selects nothing.
    return {QLatin1String(ShowAllIdentifier), QString(),
            QStringLiteral("General"), QStringLiteral("Styles"), QStringLiteral("Status"),
            QStringLiteral("Colors"), QStringLiteral("Sounds"), QStringLiteral("Alerts"),
            QStringLiteral("Groups"), QStringLiteral("User List"), QStringLiteral("Miscellaneous")};
}

void ZVPreferencesWindow::install()
{
    // Until a pane has its own page, a page that names it.
    for (const auto &entry : standardPanes()) {
        const QString shortLabel = ZVPreferencesPane::shortLabelFor(entry.first);
        if (ZVPreferencesPane::hasView(shortLabel))
            continue;
        // The lambda captures nothing and takes its title from the owner passed in, so the same
        // code serves any pane.
        ZVPreferencesPane::registerView(shortLabel, [](ZVPreferencesPane *owner) -> QWidget * {
            auto *page = new QWidget;
            auto *layout = new QVBoxLayout(page);
            auto *title = new QLabel(owner->displayLabel(), page);
            title->setTextFormat(Qt::PlainText);
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            layout->addWidget(title);
            layout->addStretch(1);
            return page;
        });
    }
    ZVPreferencesController::setWindowFactory(
        [](ZVPreferencesController *hub) -> ZVPreferencesWindowBase * { return new ZVPreferencesWindow(hub); });
}

// The order of the steps matters: the stack must exist before buildOverview adds to it, the panes
// before the overview and toolbar read them, and both of those before showAll, which uses the
// overview page and the toolbar's actions.
ZVPreferencesWindow::ZVPreferencesWindow(ZVPreferencesController *hub) : m_hub(hub)
{
    // An accepted close also deletes the window, and with it the panes, which addPane makes its
    // children.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(FrameKey);
    setWindowTitle(QStringLiteral("Preferences"));
    setUnifiedTitleAndToolBarOnMac(true);
    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);
    // Pages with web views (the style preview): made GL-backed from the start.
    ZVWebEngine::makeWindowGLBacked(this);

    // The styles pane comes with the web views.
    ZVWebModule::load();
    for (const auto &[label, category] : standardPanes())
        addPane(ZVPreferencesPane::make(label, category));
    addPluginPanes();
    buildOverview();
    buildToolbar();
    showAll();

    // The page area is the frame less 70 high; a frame the user left is kept.
    const QSize frame = defaultFrameSize();
    // With the default frame of 668 by 540 this gives 668 by 470. The size is set before the
    // placement is managed, so that it is only the starting point and does not override a saved
    // frame.
    resize(frame.width(), frame.height() - 70);
    RBWindowPlacement::manage(this, FrameKey);
}

ZVPreferencesWindow::~ZVPreferencesWindow()
{
    // Covers a window destroyed without a close event. The comparison with this keeps an old
    // window from clearing the hub's pointer to a newer one, and m_hub reads as null once the hub
    // itself is gone.
    if (m_hub && m_hub->prefsWindow() == this)
        m_hub->setPrefsWindow(nullptr);
}

void ZVPreferencesWindow::addPane(ZVPreferencesPane *pane)
{
    // A null pane is skipped here, so callers can pass on the result of a pane factory unchecked.
    if (!pane)
        return;
    pane->setParent(this);
    m_panes.append(pane);
}

void ZVPreferencesWindow::addPluginPanes()
{
    // Each user-interface bundle inside an announced plug-in's "PlugIns" folder.
    for (const QString &plugin : ZCController::shared()->availablePluginInstances()) {
        const QDir folder(QDir(plugin).filePath(QStringLiteral("PlugIns")));
        if (!folder.exists())
            continue;
        // Sorting by name gives the plug-in panes of one folder a repeatable order. Hidden entries
        // are offered as well; makePluginPane is handed each path and decides what becomes of it.
        const QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries)
            addPane(ZVPreferencesPane::makePluginPane(entry.absoluteFilePath()));
    }
}

void ZVPreferencesWindow::buildOverview()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    for (const QString &category : Categories) {
        QList<ZVPreferencesPane *> inCategory;
        for (ZVPreferencesPane *pane : m_panes)
            if (pane->category() == category)
                inCategory.append(pane);
        // Without this, a category with no panes would show a bare heading.
        if (inCategory.isEmpty())
            continue;
        auto *heading = new QLabel(category, content);
        heading->setTextFormat(Qt::PlainText);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        layout->addWidget(heading);
        auto *row = new QGridLayout;
        int column = 0;
        for (ZVPreferencesPane *pane : inCategory) {
            auto *button = new QToolButton(content);
            button->setObjectName(pane->label());
            QString text = pane->displayLabel();
            // A tool button takes a single ampersand as the mark of a shortcut key, so "Aliases &
            // Shortcuts" has to be passed as "Aliases && Shortcuts" to show as written. The
            // replacement works on a local copy of the label.
            button->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&"))); // no mnemonic
            button->setIcon(pane->icon());
            button->setIconSize(QSize(32, 32));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setAutoRaise(true);
            button->setFixedWidth(124);
            const QString label = pane->label();
            // The label is captured by value and looked up again at the click, so the button holds
            // no pointer to the pane.
            connect(button, &QToolButton::clicked, this, [this, label] { selectPaneWithIdentifier(label); });
            // Five buttons to a row: the fifth (column 4) lands in row 0, column 4, the sixth
            // (column 5) in row 1, column 0.
            row->addWidget(button, column / 5, column % 5);
            ++column;
        }
        // The buttons fill grid columns 0 to 4; the empty column 5 takes the spare width and keeps
        // them packed to the left. It has to follow the 5 used in the division above.
        row->setColumnStretch(5, 1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    m_overview = scroll;
    m_stack->addWidget(m_overview);
}

void ZVPreferencesWindow::buildToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("Preferences"));
    m_toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // This action is what the window's context menu offers for hiding a toolbar; disabled, it
    // leaves the toolbar in place.
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_actions = new QActionGroup(this);
    m_actions->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const QString &identifier : toolbarDefaultItemIdentifiers()) {
        if (identifier.isEmpty()) {
            m_toolbar->addSeparator();
            continue;
        }
        QAction *action = m_toolbar->addAction(identifier);
        // markSelected compares object names, so this must stay the identifier even when the
        // visible text becomes the pane's display label.
        action->setObjectName(identifier);
        action->setCheckable(true);
        m_actions->addAction(action);
        if (identifier == QLatin1String(ShowAllIdentifier)) {
            action->setIcon(ZVPreferencesPane::standardIcon(QStringLiteral("ShowAll")));
            connect(action, &QAction::triggered, this, &ZVPreferencesWindow::showAll);
        } else {
            if (const auto *pane = qobject_cast<ZVPreferencesPane *>(paneWithIdentifier(identifier))) {
                action->setIcon(pane->icon());
                action->setText(pane->displayLabel());
            }
            connect(action, &QAction::triggered, this, [this, identifier] { selectPaneWithIdentifier(identifier); });
        }
    }
}

QObject *ZVPreferencesWindow::paneWithIdentifier(const QString &label) const
{
    // The first match wins. Plug-in panes are appended after the fixed ones, so a plug-in with the
    // label "General" would not replace the built-in pane here.
    for (ZVPreferencesPane *pane : m_panes)
        if (pane->label() == label)
            return pane;
    return nullptr;
}

bool ZVPreferencesWindow::showsOverview() const
{
    return m_stack->currentWidget() == m_overview;
}

bool ZVPreferencesWindow::selectPaneWithIdentifier(const QString &label)
{
    auto *pane = qobject_cast<ZVPreferencesPane *>(paneWithIdentifier(label));
    if (!pane)
        return false;
    if (pane == m_active)
        return true;
    const bool switched = switchTo(pane);
    // Runs after a refused switch too: the click has already changed the toolbar's check marks,
    // and this puts them back on the pane that stayed active.
    markSelected(m_active ? m_active->label() : QLatin1String(ShowAllIdentifier));
    return switched;
}

void ZVPreferencesWindow::showAll()
{
    // With no active pane there is nobody to ask or notify, so the overview is simply raised; the
    // constructor takes this path. If the active pane refuses to be left, m_active is unchanged
    // and its item is checked again.
    if (m_active)
        switchTo(nullptr);
    else
        m_stack->setCurrentWidget(m_overview);
    markSelected(m_active ? m_active->label() : QLatin1String(ShowAllIdentifier));
}

QWidget *ZVPreferencesWindow::pageOf(ZVPreferencesPane *pane)
{
    QWidget *view = pane->mainView();
    if (!view)
        return nullptr;
    // A scroll area places its widget inside a viewport, so the area is the view's grandparent.
    // Finding it there means the view was wrapped earlier, and the same page is returned instead
    // of a second one.
    if (auto *page = qobject_cast<QScrollArea *>(view->parentWidget() ? view->parentWidget()->parentWidget() : nullptr))
        if (page->widget() == view)
            return page;
    // The window can be smaller than a page (a small screen, a large scale):
    // every page scrolls rather than cutting its controls off.
    auto *page = new QScrollArea;
    page->setObjectName(QStringLiteral("PageOf") + pane->shortLabel());
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    page->setWidget(view);
    return page;
}

bool ZVPreferencesWindow::switchTo(ZVPreferencesPane *pane)
{
    QWidget *view = pane ? pageOf(pane) : m_overview;
    // Both tests come before any hook is called or state changed, so a false return leaves the
    // window as it was. The pane is asked only once the target is known to have a view.
    if (!view || (m_active && !m_active->shouldUnselect()))
        return false;
    ZVPreferencesPane *leaving = m_active;
    if (leaving)
        leaving->willUnselect();
    // The "will" hooks run while the old page is still current and m_active still names the old
    // pane; the "did" hooks run after both have changed. Panes that look at the window from a hook
    // depend on this order.
    if (pane)
        pane->willSelect();
    // A page joins the stack on its first showing and stays there, so later switches only raise
    // it.
    if (m_stack->indexOf(view) < 0)
        m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
    m_active = pane;
    setWindowTitle(pane ? pane->displayLabel() : QStringLiteral("Preferences"));
    if (leaving)
        leaving->didUnselect();
    if (pane)
        pane->didSelect();
    return true;
}

void ZVPreferencesWindow::markSelected(const QString &identifier)
{
    // A pane without a toolbar item leaves none checked.
    for (QAction *action : m_actions->actions())
        action->setChecked(action->objectName() == identifier);
}

void ZVPreferencesWindow::closeEvent(QCloseEvent *event)
{
    // The pane is told that it is being left but is not asked through shouldUnselect, so it cannot
    // hold up the close.
    if (m_active) {
        m_active->willUnselect();
        m_active->didUnselect();
    }
    RBWindowPlacement::saveFrame(this);
    // Deletion on close happens later, from the event loop. Clearing the pointer now keeps the hub
    // from handing out a window that is about to go.
    if (m_hub && m_hub->prefsWindow() == this)
        m_hub->setPrefsWindow(nullptr);
    QMainWindow::closeEvent(event);
}
