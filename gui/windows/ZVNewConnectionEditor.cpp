/*
 * Keeps one table of text encodings and derives the rest from it. encodingGroups() owns the table,
 * supportedEncodings() flattens it into numbers, and encodingsMenu() turns it into a menu with the
 * same order. A change to the table therefore reaches both the list and the menu.
 */
#include "gui/windows/ZVNewConnectionEditor.h"

#include "core/utilities/RBEncodingExtensions.h"

#include <QAction>
#include <QMenu>

using RBStringEncoding::fromCF;

// Two notations meet in this table: some numbers are stored as written, such as 12 for Western
// (Windows), while others pass through fromCF() first, such as 0x0203 for ISO Latin 3. A new entry
// must use the notation its number comes from. The table is built on the first call, so references
// to it stay good afterwards.
const QList<QList<ZVEncodingEntry>> &ZVNewConnectionEditor::encodingGroups()
{
    // Mac Arabic, Greek, Hebrew and Thai have no converter here; they stay in
    // the menu, and the text helpers fall back for them.
    static const QList<QList<ZVEncodingEntry>> groups = {
        {{QStringLiteral("Unicode (UTF-8)"), 4}},
        {{QStringLiteral("Western (ISO Latin 1)"), 5},
         {QStringLiteral("Western (ISO Latin 3)"), fromCF(0x0203)},
         {QStringLiteral("Western (ISO Latin 9)"), fromCF(0x020F)},
         {QStringLiteral("Western (Mac)"), 30},
         {QStringLiteral("Western (Windows)"), 12}},
        {{QStringLiteral("ASCII"), 1}},
        {{QStringLiteral("Arabic (ISO 8859-6)"), fromCF(0x0206)},
         {QStringLiteral("Arabic (Mac)"), fromCF(0x0004)},
         {QStringLiteral("Arabic (Windows)"), fromCF(0x0506)}},
        {{QStringLiteral("Baltic (ISO Latin 7)"), fromCF(0x020D)},
         {QStringLiteral("Baltic (Windows)"), fromCF(0x0507)}},
        {{QStringLiteral("Central European (ISO Latin 2)"), 9},
         {QStringLiteral("Central European (ISO Latin 4)"), fromCF(0x0204)},
         {QStringLiteral("Central European (Mac)"), fromCF(0x001D)},
         {QStringLiteral("Central European (Windows)"), 15}},
        {{QStringLiteral("Cyrillic (KOI8-R)"), fromCF(0x0A02)},
         {QStringLiteral("Cyrillic (ISO Latin 5)"), fromCF(0x0205)},
         {QStringLiteral("Cyrillic (Mac)"), fromCF(0x0007)},
         {QStringLiteral("Cyrillic (Windows)"), 11}},
        {{QStringLiteral("Greek (ISO Latin 7)"), fromCF(0x0207)},
         {QStringLiteral("Greek (Mac)"), fromCF(0x0006)},
         {QStringLiteral("Greek (Windows)"), 13}},
        {{QStringLiteral("Hebrew (ISO 8859 8)"), fromCF(0x0208)},
         {QStringLiteral("Hebrew (Mac)"), fromCF(0x0005)},
         {QStringLiteral("Hebrew (Windows)"), fromCF(0x0505)}},
        {{QStringLiteral("Japanese (Shift JIS)"), fromCF(0x0A01)},
         {QStringLiteral("Japanese (ISO 2022 JP)"), 21},
         {QStringLiteral("Japanese (EUC)"), 3},
         {QStringLiteral("Japanese (Mac)"), fromCF(0x0001)},
         {QStringLiteral("Japanese (Windows)"), 8}},
        {{QStringLiteral("Korean (EUC)"), fromCF(0x0940)},
         {QStringLiteral("Korean (Mac)"), fromCF(0x0003)},
         {QStringLiteral("Korean (Windows)"), fromCF(0x0422)}},
        {{QStringLiteral("Simplified Chinese (GB 18030)"), fromCF(0x0632)},
         {QStringLiteral("Simplified Chinese (GBK)"), fromCF(0x0631)},
         {QStringLiteral("Simplified Chinese (EUC)"), fromCF(0x0930)},
         {QStringLiteral("Simplified Chinese (Mac)"), fromCF(0x0019)},
         {QStringLiteral("Simplified Chinese (Windows)"), fromCF(0x0421)}},
        {{QStringLiteral("Traditional Chinese (Big5)"), fromCF(0x0A03)},
         {QStringLiteral("Traditional Chinese (Big5 HKSCS)"), fromCF(0x0A06)},
         {QStringLiteral("Traditional Chinese (EUC)"), fromCF(0x0931)},
         {QStringLiteral("Traditional Chinese (Mac)"), fromCF(0x0002)},
         {QStringLiteral("Traditional Chinese (Windows)"), fromCF(0x0423)}},
        {{QStringLiteral("Thai (ISO 8859-11)"), fromCF(0x020B)},
         {QStringLiteral("Thai (Mac)"), fromCF(0x0015)},
         {QStringLiteral("Thai (Windows)"), fromCF(0x041D)}},
    };
    return groups;
}

// Builds a new list on each call. Group borders are lost, so a position here is not a position in
// the menu: ASCII is at index 6 here but is action 8 there, after two separators.
QList<quint32> ZVNewConnectionEditor::supportedEncodings()
{
    QList<quint32> numbers;
    for (const QList<ZVEncodingEntry> &group : encodingGroups()) {
        for (const ZVEncodingEntry &entry : group)
            numbers.append(entry.encoding);
    }
    return numbers;
}

// Each call makes a new menu, owned by `parent`; with a null parent the caller has to delete it.
QMenu *ZVNewConnectionEditor::encodingsMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QList<QList<ZVEncodingEntry>> &groups = encodingGroups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // Separators go between groups only, so 14 groups give 13 of them. They count among the
        // menu's actions but carry no data, which code walking the actions has to allow for.
        if (g > 0)
            menu->addSeparator();
        for (const ZVEncodingEntry &entry : groups[g]) {
            QAction *item = menu->addAction(entry.name);
            // The number travels as a quint32 in the action's data, so whoever handles the choice
            // need not look the title up in the table.
            item->setData(QVariant::fromValue(entry.encoding));
        }
    }
    return menu;
}
