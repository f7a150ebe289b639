#pragma once
// The user's command shortcuts: global key combinations that each send a
// line of the user's own (a message or a "/" command) in the selected chat.
// The list is kept in the front end's settings under "shortcuts" as one
// keyed archive, read when the controller is made and written by save() and
// when the application quits. A stored value that cannot be read is copied
// aside ("shortcuts-unreadable.plist" in the data folder) and reported once;
// the setting itself is left as it was until the user changes the list.

#include "core/utilities/observing/RBSharedObject.h"

#include <QList>
#include <QPointer>
#include <QString>

class RBUserDefaults;
class ZVShortcut;

class ZVShortcutController : public RBNibLoadedSharedObject
{
    Q_OBJECT
public:
    // Reads the list from the program's settings.
    ZVShortcutController();
    // Works on `defaults` (not owned); tests give their own.
    explicit ZVShortcutController(RBUserDefaults *defaults);
    ~ZVShortcutController() override;

    // The controller of the process, made on first use.
    static ZVShortcutController *shared();

    // The list in the user's order; the controller owns the shortcuts.
    const QList<ZVShortcut *> &shortcuts() const { return m_shortcuts; }
    // Takes the shortcuts (owned from now on); those dropped are deleted.
    void setShortcuts(const QList<ZVShortcut *> &shortcuts);
    // Adds a new shortcut (owned) at `index` (-1: at the end).
    void insertShortcut(ZVShortcut *shortcut, int index = -1);
    // Removes and deletes the shortcut; an unknown one is ignored.
    void removeShortcut(ZVShortcut *shortcut);

    // Sends the shortcut's line through the selected connection: a blank
    // line is explained in the selected chat instead; with no chat selected
    // nothing happens.
    void performShortcut(ZVShortcut *shortcut);
    // Writes the list to the settings and the settings to disk. False when
    // it could not be written. While an unreadable stored value is kept
    // aside untouched (nothing changed since), nothing is written.
    bool save();
    // Shows the preferences window on "Aliases & Shortcuts".
    void editShortcuts();

    static QString blankShortcutExplanation();
    // Where an unreadable stored list is copied.
    static QString unreadablePath();

signals:
    // The list (its members or their order) changed.
    void shortcutsChanged();

private:
    void load();
    void adopt(ZVShortcut *shortcut);
    void listChanged();

    RBUserDefaults *m_defaults;
    QList<ZVShortcut *> m_shortcuts;
    // The stored value was unreadable and the list has not changed since.
    bool m_keepStored = false;
};
