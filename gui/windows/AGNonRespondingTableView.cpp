/*
 * Paints centred placeholder text for views and looks that text up on the model, beside a table
 * view whose hover state can be set from outside.
 */
#include "gui/windows/AGNonRespondingTableView.h"

#include <QFontMetrics>

namespace AGNonResponding {

void drawPlaceholder(QPainter *painter, const QFont &base, const QRect &frame, const QString &text)
{
    QFont font = base;
    font.setBold(true);
    font.setPointSize(24);
    const QFontMetrics metrics(font);
    QStringList lines;
    // Each line is elided on its own, so one long line does not cost the others their text.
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
    // No model, or one with rows, gives a null string; only an empty model is asked for its text.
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
