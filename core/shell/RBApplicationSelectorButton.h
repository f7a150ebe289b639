#pragma once
// A pop-up of the installed handlers of the program's URL scheme: each item
// shows the application's name and a 16 x 16 icon and holds its entry's path;
// the current default carries the tag 1 and is selected. Choosing an item
// makes that application the default.

#include <QComboBox>

class RBApplicationSelectorButton : public QComboBox
{
    Q_OBJECT
public:
    // Item data roles: the entry's path, and the tag (1: the default).
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int TagRole = Qt::UserRole + 1;

    // Sets itself up at once (awakeFromNib()).
    explicit RBApplicationSelectorButton(QWidget *parent = nullptr);

    // Without a URL scheme: one log line, and the button is left as it is.
    // Else the items are built (applicationMenu()) and the default selected.
    void awakeFromNib();
    void applicationMenu();

    // Whether the item for `identifier` is the default's (desktop ids compared ignoring case).
    static bool isDefault(const QString &identifier, const QString &defaultIdentifier);

private:
    void itemChanged(int index);

    QString m_scheme;
};
