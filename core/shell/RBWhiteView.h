#pragma once
// A plain white background (the about box's page); a click on it opens the
// maker's web site.

#include <QWidget>

class RBWhiteView : public QWidget
{
    Q_OBJECT
public:
    explicit RBWhiteView(QWidget *parent = nullptr);

signals:
    // Emitted for each click, after the web site was asked for.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
