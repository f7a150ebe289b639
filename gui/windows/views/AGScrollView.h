#pragma once
// A scroll area whose arrow keys and wheel notches move 15 points, both ways.

#include <QScrollArea>

class AGScrollView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int LineScroll = 15;
    explicit AGScrollView(QWidget *parent = nullptr);
};
