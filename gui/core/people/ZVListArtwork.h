#pragma once
// Pictures of the buddy and filter rows, made once and shared: the
// "authenticated" badge (24 x 24), the offline status picture and the
// filter's "person16" figure (16 x 16), drawn in code.

#include <QImage>

namespace ZVListArtwork {

QImage authenticated();
// The picture of status 8 (offline), as identities show it.
QImage offline();
QImage person16();

} // namespace ZVListArtwork
