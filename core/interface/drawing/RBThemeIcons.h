#pragma once
// Icons from the desktop's icon theme by their freedesktop names, each with
// a drawn shape of its own for a theme that lacks it. Where the desktop
// names no theme (a bare X session names only "hicolor"), an installed
// common theme (Adwaita, Breeze) is taken, and it also stands behind a
// theme that lacks a name.

#include <QIcon>
#include <QString>
#include <QStringList>

namespace RBThemeIcons {

enum class Shape {
    Gear,
    Person,
    People,
    StatusDot,
    Bell,
    Download,
    Brush,
    Palette,
    Speaker,
    Folder,
    Shortcut,
    Star,
    Script,
    Puzzle,
    Shield,
    Keyboard,
    Dots,
    Grid,
    Plus,
    Minus,
    Close,
    Info,
    Search,
    Upload,
    Stop,
    Trash,
    Broom,
    Globe,
    Send,
    Application,
};

// The theme's icon for the first of `names` it has, else the drawn shape;
// looked up when the icon is first drawn or measured.
QIcon icon(const QStringList &names, Shape fallback);
inline QIcon icon(const QString &name, Shape fallback) { return icon(QStringList{name}, fallback); }

// The drawn shape alone, in the palette's text colour, at any size.
QIcon drawn(Shape shape);

// Chooses the icon theme once (see above); icon() calls it.
void ensureIconTheme();

} // namespace RBThemeIcons
