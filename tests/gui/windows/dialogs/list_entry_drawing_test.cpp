// What a new user sees first in two lists: the empty source list's
// placeholder and the network picker's selected entry.
#include <gtest/gtest.h>

#include "core/interface/lists/RBDeletableViews.h"
#include "gui/windows/dialogs/ZVNetworkSetupModels.h"
#include "gui/windows/tables/AGNonRespondingTableView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

namespace list_entry_drawing_test {

namespace {

// Pixels of `image` inside `area` that are (or, with `same` false, are not) `colour`.
int pixels(const QImage &image, const QRect &area, QRgb colour, bool same = true)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) == colour) == same)
                ++count;
    return count;
}

QImage blank(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

TEST(ListEntryDrawing, TheEmptySourceListsPlaceholderFitsItsDefaultWidthWhole)
{
    // The source list opens 135 wide; "No\nChannels" must show whole, not "Ch…ls".
    QImage drawn = blank({135, 300});
    {
        QPainter painter(&drawn);
        AGNonResponding::drawPlaceholder(&painter, QApplication::font(), drawn.rect(), QStringLiteral("No\nChannels"));
    }
    // The same placeholder with all the room it wants.
    QImage whole = blank({600, 300});
    {
        QPainter painter(&whole);
        AGNonResponding::drawPlaceholder(&painter, QApplication::font(), whole.rect(), QStringLiteral("No\nChannels"));
    }
    const QRgb white = QColor(Qt::white).rgb();
    const int expected = pixels(whole, whole.rect(), white, false);
    ASSERT_GT(expected, 0);
    EXPECT_NEAR(pixels(drawn, drawn.rect(), white, false), expected, expected / 20);
}

TEST(ListEntryDrawing, TheNetworkPickersSelectedEntryIsHighlightedWhole)
{
    QStandardItemModel networks(3, 1);
    const QStringList names = {QStringLiteral("EFnet"), QStringLiteral("DALnet"), QStringLiteral("OFTC")};
    for (int row = 0; row < names.size(); ++row) {
        networks.setData(networks.index(row, 0), names[row]);
        networks.setData(networks.index(row, 0), QStringLiteral("irc.example.net\nirc2.example.net"),
                         ZVNetworkListModel::DescriptionRole);
    }
    RBDeletableCollectionView picker;
    picker.setModel(&networks);
    picker.setItemDelegate(new ZVNetworkItemDelegate(&picker));
    picker.setUniformItemSizes(true);
    picker.resize(520, 300);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.setFocus();
    picker.setCurrentIndex(networks.index(0, 0));

    const QImage image = picker.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect entry = picker.visualRect(networks.index(0, 0)) & QRect(QPoint(0, 0), image.size());
    ASSERT_FALSE(entry.isEmpty());
    // The selection is painted over the whole entry (the style shades it, so count what is
    // not the view's background); the style's own highlight of an empty text is a sliver.
    const QRgb base = picker.palette().color(QPalette::Active, QPalette::Base).rgb();
    const int area = entry.width() * entry.height();
    EXPECT_GT(pixels(image, entry, base, false), area * 3 / 4) << "entry " << entry.width() << "x" << entry.height();

    // An entry not selected keeps the background but for its text.
    const QRect other = picker.visualRect(networks.index(1, 0)) & QRect(QPoint(0, 0), image.size());
    EXPECT_LT(pixels(image, other, base, false), area / 4);
}

} // namespace list_entry_drawing_test
