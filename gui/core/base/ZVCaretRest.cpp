#include "gui/core/base/ZVCaretRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

ZVCaretRest::ZVCaretRest(int restMs, QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(restMs);
    connect(&m_timer, &QTimer::timeout, this, &ZVCaretRest::rest);
    qApp->installEventFilter(this);
    m_timer.start();
}

ZVCaretRest::~ZVCaretRest()
{
    if (qApp)
        qApp->removeEventFilter(this);
    wake();
}

void ZVCaretRest::rest()
{
    QStyleHints *hints = QGuiApplication::styleHints();
    if (m_resting || hints->cursorFlashTime() == 0)
        return;
    m_flashTime = hints->cursorFlashTime();
    m_resting = true;
    // Text fields follow the change at once: their carets stay drawn, still.
    hints->setCursorFlashTime(0);
}

void ZVCaretRest::wake()
{
    if (!m_resting)
        return;
    m_resting = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

bool ZVCaretRest::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    // The user came back to a window: its caret shows where typing goes.
    case QEvent::WindowActivate:
        // One event reaches the filter once per receiver up the chain: the
        // timer restart is cheap, the flash time is set only when it rested.
        wake();
        m_timer.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
