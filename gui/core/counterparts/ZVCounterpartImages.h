#pragma once
// The row images of chats and connections, drawn in code and registered
// with the kit's named images: "person" and "grayperson" (queries), "0" to
// "8" (a chat's or connection's status) and the offline sign in its three
// states ("OfflineSign", "OfflineSignRollover", "OfflineSignPressed").

#include <QImage>
#include <QString>

namespace ZVCounterpartImages {

// Registers the drawings (once per process).
void registerImages();
// The image of that name, registering the drawings first.
QImage imageNamed(const QString &name);

} // namespace ZVCounterpartImages
