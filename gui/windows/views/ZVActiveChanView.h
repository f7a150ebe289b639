#pragma once
// A small view with an active flag: setActive draws again when the value
// changes, setIsActive only stores it.

#include <QWidget>

class ZVActiveChanView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive)
public:
    using QWidget::QWidget;
    bool isActive() const { return m_isActive; }
    void setIsActive(bool active) { m_isActive = active; }
    void setActive(bool active);

private:
    bool m_isActive = false;
};
