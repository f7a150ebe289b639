#pragma once
// The preferences window: a toolbar of pane buttons over the pages, and the
// "Show All" overview of every pane's icon grouped by category. Built once
// per opening by the preferences hub (ZVPreferencesController::showWindow):
// the seventeen panes in their fixed order, then one per plug-in interface;
// closing tells the active pane it is left and drops the window, so the
// next opening makes new panes. Its frame is kept under "PreferencePanel".

#include "gui/core/base/ZVPreferencesController.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class QAction;
class QActionGroup;
class QStackedWidget;
class QToolBar;
class ZVPreferencesPane;

class ZVPreferencesWindow : public ZVPreferencesWindowBase
{
    Q_OBJECT
public:
    explicit ZVPreferencesWindow(ZVPreferencesController *hub);
    ~ZVPreferencesWindow() override;

    // Makes the windows of the hub (the program does it at start-up).
    static void install();

    bool selectPaneWithIdentifier(const QString &label) override;
    QObject *paneWithIdentifier(const QString &label) const override;
    // Shows the overview.
    void showAll();

    QList<ZVPreferencesPane *> panes() const { return m_panes; }
    // The active pane; null while the overview shows.
    ZVPreferencesPane *activePane() const { return m_active; }
    bool showsOverview() const;
    QWidget *overview() const { return m_overview; }
    QToolBar *toolbar() const { return m_toolbar; }

    // The toolbar's items: "Show All", an empty entry for the separator, then
    // the panes reached without the overview.
    static QStringList toolbarDefaultItemIdentifiers();
    // The fixed panes in order, each with its category.
    static const QList<QPair<QString, QString>> &standardPanes();
    static constexpr const char *ShowAllIdentifier = "Show All";
    // The frame a new window starts from; the page area is 70 less high.
    static QSize defaultFrameSize() { return QSize(668, 540); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addPane(ZVPreferencesPane *pane);
    void addPluginPanes();
    void buildOverview();
    void buildToolbar();
    // Leaves the active pane for `pane` (null: the overview); false when the
    // active pane refuses or `pane` has no view.
    bool switchTo(ZVPreferencesPane *pane);
    // The pane's view inside the scroll area that holds it in the stack.
    QWidget *pageOf(ZVPreferencesPane *pane);
    void markSelected(const QString &identifier);

    QPointer<ZVPreferencesController> m_hub;
    QList<ZVPreferencesPane *> m_panes;
    ZVPreferencesPane *m_active = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_overview = nullptr;
    QToolBar *m_toolbar = nullptr;
    QActionGroup *m_actions = nullptr;
};
