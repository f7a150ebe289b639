#pragma once
// The kit's named images, drawn in code the first time they are asked for and
// kept for the life of the process. Safe from any thread.

#include <QImage>
#include <QString>
#include <functional>

namespace RBKitImages {

using Drawer = std::function<QImage()>;
using Loader = std::function<QImage(const QString &name)>;

// The image of that name; a null image when the name is unknown.
QImage imageNamed(const QString &name);

// Adds (or replaces) a drawn image; takes effect for a name not loaded yet.
void registerDrawer(const QString &name, Drawer drawer);

// The program's own icon, registered once at start-up; badges are drawn
// over it (never over the icon shown at the moment, so they do not stack).
void setApplicationIcon(const QImage &icon);
QImage applicationIcon();

// Replaces the look-up by name (tests); a null loader restores the drawings.
// Forgets every image loaded so far.
void setLoader(Loader loader);

} // namespace RBKitImages
