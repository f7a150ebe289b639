#include "gui/windows/tables/AGNonRespondingTableView.h"

#include <QFontMetrics>

namespace AGNonResponding {

void drawPlaceholder(QPainter *painter, const QFont &base, const QRect &frame, const QString &text)
{
    QFont font = base;
    font.setBold(true);
    // The size is in the desktop's logical pixels, as the kit's other sizes: 24 points on a
    // 96-dpi screen made "Channels" wider than the source list's 135.
    font.setPixelSize(24);
    const QFontMetrics metrics(font);
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines.append(metrics.elidedText(line, Qt::ElideMiddle, frame.width()));
    const QString shown = lines.join(QLatin1Char('\n'));
    QRect area(QPoint(0, 0), metrics.size(0, shown));
    area.moveCenter(frame.center());
    painter->save();
    painter->setFont(font);
    painter->setPen(QColor(Qt::lightGray));
    painter->drawText(area, Qt::AlignCenter, shown);
    painter->restore();
}

QString placeholderFor(const QAbstractItemModel *model)
{
    if (!model || model->rowCount() > 0)
        return QString();
    return model->property("placeholderString").toString();
}

} // namespace AGNonResponding

AGNonRespondingTableView::AGNonRespondingTableView(QWidget *parent) : AGNonRespondingBehaviour<QTableView>(parent)
{
}

void AGNonRespondingTableView::setMouseOver(bool over)
{
    setMouseOverView(over);
}
