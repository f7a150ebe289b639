// The source list under a moving pointer: 50 connections of 50 chats each,
// every other connection showing its offline sign, and 10,000 synthetic
// mouse moves down the rows, half of them over the sign's 22 points. Prints
// the processor time of the moves and how many rows each move had drawn
// again (only rows whose hover or sign changed should be).
#include "bench/BenchSupport.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/windows/tables/ZNSSourceListView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QStandardItemModel>
#include <cstdio>

namespace {

constexpr int kConnections = 50;
constexpr int kChats = 50;
constexpr int kMoves = 10000;

// Adds up the height of what the viewport paints.
class PaintCounter : public QObject
{
public:
    qint64 paintedHeight = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                paintedHeight += rect.height();
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    usePrivateFolders(home);
    QApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);

    QStandardItemModel model;
    QList<QObject *> owned;
    for (int c = 0; c < kConnections; ++c) {
        // Disconnected (status 3) connections show their sign.
        ZVConnectionUI *connection = ZVConnectionUI::createCounterpartFromDictionary(
            {{QStringLiteral("description"), QStringLiteral("bench-connection-%1").arg(c)},
             {QStringLiteral("status"), c % 2 == 0 ? 3 : 5}});
        owned.append(connection);
        auto *group = new QStandardItem(QStringLiteral("connection %1").arg(c));
        group->setData(QVariant::fromValue<QObject *>(connection), RBModelObjectRole);
        for (int k = 0; k < kChats; ++k) {
            auto *chat = new QObject;
            owned.append(chat);
            auto *item = new QStandardItem(QStringLiteral("#chat-%1").arg(k));
            item->setData(QVariant::fromValue<QObject *>(chat), RBModelObjectRole);
            group->appendRow(item);
        }
        model.appendRow(group);
    }

    ZNSSourceListView list;
    list.setModel(&model);
    list.resize(260, 900);
    list.show();
    list.expandAll();
    QCoreApplication::processEvents();
    PaintCounter counter;
    list.viewport()->installEventFilter(&counter);
    const int width = list.viewport()->width();
    const int height = list.viewport()->height();
    const int rowHeight = qMax(1, list.visualRect(model.index(0, 0)).height());

    double moving = 0;
    for (int move = 0; move < kMoves; ++move) {
        // Down the visible rows, every other move over the sign.
        const QPointF at(move % 2 ? width - 10 : width / 2, (move * 7) % height);
        QMouseEvent event(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        const double start = cpuSeconds();
        QApplication::sendEvent(list.viewport(), &event);
        moving += cpuSeconds() - start;
        if (move % 100 == 99)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();

    std::printf("sourcelist_hover: %d rows, %d moves: %.1f ms of processor time (budget 200 ms)\n",
                kConnections * (kChats + 1), kMoves, moving * 1000.0);
    std::printf("sourcelist_hover: %.2f rows drawn again per move (batched every 100 moves)\n",
                double(counter.paintedHeight) / rowHeight / kMoves);
    qDeleteAll(owned);
    return 0;
}
