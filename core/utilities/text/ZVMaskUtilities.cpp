/*
 * Cuts a message prefix at its first "!" and first "@"; the user part starts right after the
 * nickname's end.
 */
#include "core/utilities/text/ZVMaskUtilities.h"

#include "core/utilities/text/IRCStringExtensions.h"

namespace ZVMaskUtilities {

QString maskToNick(const QString &mask)
{
    const qsizetype bang = mask.indexOf(QLatin1Char('!'));
    if (bang < 0 || IRCStringExtensions::isChannelName(mask))
        return mask;
    return mask.left(bang);
}

QString maskToUser(const QString &mask)
{
    const qsizetype at = mask.indexOf(QLatin1Char('@'));
    if (at < 0)
        return QStringLiteral("");
    // For "ann!al@host" start is 4 and the "@" is at 6, giving "al". Without "!" the whole mask
    // counts as the nickname, so start lies past the "@".
    const qsizetype start = maskToNick(mask).size() + 1;
    if (at < start)
        return QStringLiteral("");
    return mask.mid(start, at - start);
}

QString maskToHost(const QString &mask)
{
    const qsizetype at = mask.indexOf(QLatin1Char('@'));
    if (at < 0)
        return QStringLiteral("");
    return mask.mid(at + 1);
}

} // namespace ZVMaskUtilities
