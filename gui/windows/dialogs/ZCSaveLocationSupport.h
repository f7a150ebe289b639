#pragma once
// Pop-up menus that remember the user's own additions, built from lists kept
// in the user defaults. ZCLocationSupport is the shared part of the folder
// and sound-file lists: its "usable entries" are the stored entries that
// still exist (in list order); adding a place stores the usable entries
// plus the new one, so vanished places drop out of the stored list then.
// ZCSaveLocationSupport keeps folders (`favoritePlaces`, by default the
// home, Desktop, Downloads and Documents folders and the program's data
// folder).
//
// A pop-up button is a QComboBox filled from the menu: item data is the
// menu item's tag (1 on the selection); the last item ("Other...") asks for
// a new place. A choice indexes the usable entries shown, not the stored
// list.

#include "core/utilities/observing/RBSharedObject.h"

#include <QString>
#include <QStringList>
#include <optional>

class QAbstractItemView;
class QComboBox;
class QMenu;
class QWidget;

namespace ZCPopUpMenus {
// The tag of the menu item that shows the selection.
constexpr int SelectedTag = 1;
// The button's items become the menu's (separators kept), with the item
// tagged 1 selected (none when no item is); the button's signals stay quiet.
void assign(QComboBox *button, const QMenu *menu);
// An action titled `title` as it stands (ampersands shown, not mnemonics).
QString actionText(const QString &title);
} // namespace ZCPopUpMenus

class ZCLocationSupport : public RBSharedObject
{
    Q_OBJECT
public:
    // The usable entries of the list (the default list is written first when
    // the key is absent).
    QStringList favoritePlaces();
    // Adds a place that is not among the usable entries yet.
    void addFavoritePlace(const QString &path);
    // Whether `places` holds `path` (compared as clean paths).
    static bool containsPlace(const QStringList &places, const QString &path);
    // One item per usable entry (its last path component, the file's icon at
    // 16 x 16, tag 1 on `selection`), a separator, then "Other...". The
    // caller owns the menu.
    QMenu *saveLocationsMenuWithSelection(const QString &selection, QWidget *parent = nullptr);
    void assignMenuToButton(QComboBox *button, const QString &selection);
    // Asks for a new place: cancelled gives `previous`, else the chosen path,
    // which is added.
    QString startOpenPanel(const QString &previous);

protected:
    explicit ZCLocationSupport(QObject *parent = nullptr) : RBSharedObject(parent) {}
    virtual QString listKey() const = 0;
    virtual QStringList defaultList() const = 0;
    // The path an entry stands for when it is usable, else empty.
    virtual QString usablePath(const QString &entry) const = 0;
    // The panel's answer (nothing when cancelled).
    virtual std::optional<QString> choosePlace() = 0;
    // The stored list (the default written first when absent).
    QStringList storedList();
};

class ZCSaveLocationSupport : public ZCLocationSupport
{
    Q_OBJECT
public:
    ZCSaveLocationSupport() = default;
    static ZCSaveLocationSupport *shared();

    static inline const QString ListKey = QStringLiteral("favoritePlaces");

    // After a choice in `button`: "Other..." asks for a folder (the menu is
    // rebuilt with it selected); any other item gives its entry.
    QString itemChangedInButton(QComboBox *button, const QString &previous);

protected:
    QString listKey() const override { return ListKey; }
    QStringList defaultList() const override;
    QString usablePath(const QString &entry) const override;
    std::optional<QString> choosePlace() override;
};
