#pragma once
// The inspector: one floating tool panel ("Inspector": the panel and a
// scroll area) that shows a set of collapsible panes. loadPanes() takes
// pane maps (RBInspectorViewKey: QWidget*, RBInspectorImageKey: QImage or
// QIcon, RBInspectorTitleKey: QString, RBInspectorExpandedKey: bool) and
// builds the set on the next pass of the event loop, so two calls in a row
// leave the second set. A pane opens as last saved for its title (the
// "Inspector" user default), else as its map asks. The panel's top-left
// corner is saved as "Inspector Position" ([x, y]) when the application
// quits and restored when the interface is built.
//
// Content views stay their owner's: a replaced set hands them back
// unparented.

#include "core/interface/controls/RBCollapsiblePane.h"
#include "core/utilities/observing/RBSharedObject.h"

#include <QPointer>
#include <QScrollArea>
#include <QVariantMap>

extern const QString RBInspectorViewKey;
extern const QString RBInspectorImageKey;
extern const QString RBInspectorTitleKey;
extern const QString RBInspectorExpandedKey;

class RBInspector : public RBNibLoadingSharedObject
{
    Q_OBJECT
public:
    RBInspector();
    ~RBInspector() override;

    QString nibName() const override { return QStringLiteral("Inspector"); }

    QWidget *mainWindow() const { return m_mainWindow; }
    QScrollArea *scrollView() const { return m_scrollView; }
    RBCollapsibleOutline *outlineView() const { return m_outlineView; }

    // Called by the interface once built: restores the saved position.
    void awakeFromNib(QWidget *mainWindow, QScrollArea *scrollView);

public Q_SLOTS:
    // Saves the panel's position.
    void willTerminate();
    // In front, without taking the focus.
    void show();
    void hide();
    void toggle();
    void loadPanes(const QVariantList &panes);

Q_SIGNALS:
    // A set of panes is in place.
    void panesLoaded();

private:
    void buildPanes(const QVariantList &panes);
    void fitWidthToPanes();

    QPointer<QWidget> m_mainWindow;
    QPointer<QScrollArea> m_scrollView;
    QPointer<RBCollapsibleOutline> m_outlineView;
};
