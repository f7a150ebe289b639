#pragma once
// A tab widget framed by two grey lines one point high across its full
// width, at its top and bottom edges.

#include <QTabWidget>

class ZVTabView : public QTabWidget
{
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
