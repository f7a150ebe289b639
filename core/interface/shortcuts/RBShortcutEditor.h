#pragma once
// The panel in which the user records a new combination for one shortcut
// ("ShortcutPanel": a window-modal dialog over the main window with a key
// sequence recorder, OK and Cancel). One per process (sharedInstance()).
// While it is open every global shortcut's grab is paused, so the recorder
// sees the keys; the edited shortcut is unregistered until OK or Cancel.

#include "core/utilities/observing/RBSharedObject.h"

#include <QDialog>
#include <QKeySequenceEdit>
#include <QPointer>

class RBShortcut;

class RBShortcutEditor : public RBNibLoadingSharedObject
{
    Q_OBJECT
public:
    RBShortcutEditor();
    ~RBShortcutEditor() override;

    QString nibName() const override { return QStringLiteral("ShortcutPanel"); }

    QDialog *window() const { return m_window; }
    QKeySequenceEdit *recorder() const { return m_recorder; }
    // The shortcut being edited; null while the panel is closed.
    RBShortcut *object() const { return m_object; }
    void setObject(RBShortcut *shortcut) { m_object = shortcut; }

    // Called by the interface once built: wires the panel to the editor.
    void awakeFromNib(QDialog *window, QKeySequenceEdit *recorder);

public slots:
    // Opens the panel for `shortcut`.
    void edit(RBShortcut *shortcut);
    // Stores the recorded combination and registers it; when it is taken,
    // the old combination stays, an alert says so and the panel stays open.
    void ok();
    // Registers the shortcut again with its combination as it was; closes.
    void cancel();
    // Ends the panel (no shortcut edited any more).
    void close();

private:
    QPointer<QDialog> m_window;
    QPointer<QKeySequenceEdit> m_recorder;
    QPointer<RBShortcut> m_object;
    QPointer<QObject> m_firstChordOnly; // owned by the recorder
};
