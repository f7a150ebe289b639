#pragma once
// The buddy window's toolbar action: a press pops up the buddy list's
// action menu under the pointer.

#include <QToolButton>

class ZVToolbarActionView : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;
    // Where the menu went last (tests); null when there was none.
    QMenu *lastMenu() const { return m_lastMenu; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QMenu *m_lastMenu = nullptr;
};
