#pragma once
// The kit's own artwork, drawn in code (one pixel per point):
// - "R1"-"R4", "G1"-"G4": red and green glossy rounded badge backgrounds,
//   48 high and 48, 60, 72, 86 wide;
// - "P0"-"P11": 16 x 16 spinner frames of twelve spokes, the brightest spoke
//   stepping clockwise;
// - "1StarBlue.png", "1StarBlueWhite.png", "1StarWhite.png": 16 x 16 full,
//   half and empty rating stars;
// - "glassbuttonleft", "glassbuttonmiddle", "glassbuttonright" and the darker
//   "...clicked" set: 12 x 24 caps and a 1 x 24 middle;
// - "Action" (gear), "Minus", "Plus": 16 x 16 pull-down button icons;
// - "summaryViewLeft", "summaryViewCenter", "summaryViewRight": 8 x 68 caps
//   and a 1 x 68 centre;
// - "ucard1"-"3", "ycard1"-"3", "rcard1"-"3", "scard1"-"3": plain, yellow,
//   red and green cards, 10 x 32 caps and a 1 x 32 centre.

#include <QImage>
#include <QStringList>

namespace RBKitArtwork {

// Every name drawn here.
QStringList names();
// The named picture, or a null image for a name not drawn here.
QImage draw(const QString &name);

} // namespace RBKitArtwork
