// Source-list rows painted through the cell delegate into an image: rows
// with an icon, two lines of text and two count pills, against a bare
// QPainter row with the same content. Prints rows per second for each.
#include "core/interface/lists/RBImageAndTextDelegate.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/utilities/observing/RBRepresentation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QStandardItemModel>
#include <cstdio>

namespace {

// Both passes paint kRows * kRounds = 12,800 rows, so their two figures can be compared directly.
constexpr int kRows = 64;
constexpr int kRounds = 200;

// The factor 1e9 turns nanoseconds into seconds: 12,800 rows in 640,000,000 ns give 20,000 rows
// per second. An elapsed time of 0 yields 0 instead of a division by zero.
double rowsPerSecond(qint64 rows, qint64 nanoseconds)
{
    return nanoseconds > 0 ? double(rows) * 1e9 / double(nanoseconds) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A platform set by the caller is kept, so the bench can also run on a real display. The
    // variable must be in place before the QApplication is constructed, which is when Qt reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(40, 120, 200));
    QStandardItemModel model(kRows, 1);
    for (int row = 0; row < kRows; ++row) {
        RBRepresentation representation;
        representation.setString(QStringLiteral("#channel-%1").arg(row));
        representation.setSubstring(QStringLiteral("user%1@host.example.org").arg(row));
        representation.setIcon(icon);
        // The counts vary the width of the pill text: row 0 shows 1 and row 63 shows 442, while
        // the second count stays between 1 and 5.
        representation.setPrimaryCount(quint32(row * 7 + 1));
        representation.setSecondaryCount(quint32(row % 5 + 1));
        model.setData(model.index(row, 0), QVariant::fromValue(representation), RBRepresentationRole);
    }

    const QSize rowSize(240, 36);
    // Tall enough for all rows below one another, 64 * 36 = 2,304 pixels, so no row is clipped
    // away or painted over another.
    QImage target(rowSize.width(), rowSize.height() * kRows, QImage::Format_ARGB32_Premultiplied);
    RBImageAndTextDelegate delegate;
    QStyleOptionViewItem option;

    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRounds; ++round) {
        // Clearing the image is inside the timed part of both passes, so it weighs on both alike.
        target.fill(Qt::white);
        // Lives for one round only, so painting on the image has ended before the next round fills
        // it.
        QPainter painter(&target);
        for (int row = 0; row < kRows; ++row) {
            option.rect = QRect(QPoint(0, row * rowSize.height()), rowSize);
            // One row of the 64 goes through the selected look, the rest through the plain one.
            option.state = row == 3 ? QStyle::State_Selected : QStyle::State_None;
            delegate.paint(&painter, option, model.index(row, 0));
        }
    }
    const qint64 delegateTime = timer.nsecsElapsed();

    // The same content drawn directly.
    QFont font = QGuiApplication::font();
    // The fonts are made after the delegate's time is read and before the timer restarts, so
    // neither pass pays for them.
    font.setPixelSize(11);
    QFont bold = font;
    bold.setBold(true);
    timer.restart();
    for (int round = 0; round < kRounds; ++round) {
        target.fill(Qt::white);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int row = 0; row < kRows; ++row) {
            const QRect rect(QPoint(0, row * rowSize.height()), rowSize);
            painter.drawImage(QPoint(rect.x() + 3, rect.y() + 10), icon);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // The texts are put together inside the timed loop, so the bare figure includes
            // formatting them.
            painter.drawText(QRect(rect.x() + 22, rect.y(), 150, 18), Qt::AlignVCenter,
                             QStringLiteral("#channel-%1").arg(row));
            painter.setPen(Qt::gray);
            painter.drawText(QRect(rect.x() + 22, rect.y() + 18, 150, 18), Qt::AlignVCenter,
                             QStringLiteral("user%1@host.example.org").arg(row));
            painter.setFont(bold);
            // Without a pen the pills get no outline. A pen has to be set again before the counts
            // are drawn, because text takes its colour from the pen.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(130, 150, 180));
            // rect.right() is the last pixel inside the row, 239 for a width of 240. The pills
            // thus start at 189 and 213, each 24 wide, and just touch.
            painter.drawRoundedRect(QRectF(rect.right() - 50, rect.y() + 2.5, 24, 14), 7, 7);
            painter.drawRoundedRect(QRectF(rect.right() - 26, rect.y() + 2.5, 24, 14), 7, 7);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(rect.right() - 50, rect.y() + 2.5, 24, 14), Qt::AlignCenter,
                             QString::number(row * 7 + 1));
            painter.drawText(QRectF(rect.right() - 26, rect.y() + 2.5, 24, 14), Qt::AlignCenter,
                             QString::number(row % 5 + 1));
        }
    }
    const qint64 bareTime = timer.nsecsElapsed();

    // The cast makes the product 64 bits wide, so raising the constants will not overflow an int.
    // No limit is checked here: the bench only prints its figures and returns 0.
    const qint64 rows = qint64(kRows) * kRounds;
    std::printf("delegate rows/s: %.0f\n", rowsPerSecond(rows, delegateTime));
    std::printf("bare QPainter rows/s: %.0f\n", rowsPerSecond(rows, bareTime));
    return 0;
}
