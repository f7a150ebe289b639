#pragma once
// The "Aliases & Shortcuts" page: the agent's command aliases ("aliases":
// a list of {"alias", "fullCommand"}, the typed form with $1..$3 and the
// command it stands for) and the global shortcuts of ZVShortcutController,
// whose key combinations the shortcut editor records.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QPointer>
#include <QSet>

class ZVShortcut;
#include "gui/windows/menus/ZVShortcutController.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"

class ZVShortcutsPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    using ZVPreferencesPane::ZVPreferencesPane;

    static inline const QString AliasesKey = QStringLiteral("aliases");

    // The list the page edits (the shared controller, set when the view is made).
    ZVShortcutController *objectController() const { return m_objectController; }
    ZVTableEditor *aliasList() const { return m_aliases; }
    ZVTableEditor *shortcutList() const { return m_shortcuts; }

    // Opens the shortcut editor on the last selected shortcut; nothing
    // without a selection.
    void editShortcut();

protected:
    QWidget *loadMainView() override;

private:
    void loadAliases();
    void storeAliases();
    void loadShortcuts();
    ZVShortcut *shortcutAt(int row) const;

    QPointer<ZVShortcutController> m_objectController;
    QPointer<ZVTableEditor> m_aliases;
    QPointer<ZVTableEditor> m_shortcuts;
    QSet<const ZVShortcut *> m_watched;
};
