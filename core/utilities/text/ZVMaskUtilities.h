#pragma once
// Parts of a message prefix "nick!user@host" (or a bare server or channel
// name).

#include <QString>

namespace ZVMaskUtilities {

// The mask itself for a channel name or a mask without "!"; else the text
// before the first "!".
QString maskToNick(const QString &mask);
// The text between the nickname's "!" and the first "@"; empty when there is
// no "@" or it does not follow the "!".
QString maskToUser(const QString &mask);
// The text after the first "@"; empty without "@".
QString maskToHost(const QString &mask);

} // namespace ZVMaskUtilities
