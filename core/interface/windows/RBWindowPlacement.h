#pragma once
// Where top-level windows open, for every window of the program: inside the
// available area of a screen with their frame (title bar and borders) too,
// and, for a window with an autosave name, where the user left it. The
// saved frame is the window's client rectangle in screen coordinates,
// [x, y, width, height, maximized], under "Window Frame <name>"; it is
// written when the window is hidden and when the application quits.
//
// Before the window system has framed a window its margins are unknown;
// those of the last framed window stand in, so a window restored at the
// bottom of the screen does not open with its lower edge off it.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace RBWindowPlacement {

// `frame` shrunk to at most the size of `available` and moved inside it.
QRect fittedRect(const QRect &frame, const QRect &available);

// The available area of the screen the window belongs on: the screen under
// its frame's centre, else its own, else the primary one.
QRect availableArea(const QWidget *window);

// The frame margins of `window`, or the last ones seen while it has none.
QMargins frameMargins(const QWidget *window);

// Moves (and where it must, shrinks) the window so its frame lies inside
// the available area. Returns whether it changed anything.
bool keepOnScreen(QWidget *window);

// Centres the frame on the available area of the window's screen.
void centre(QWidget *window);

// Resizes the window to the given share of the available area, at least
// `minimum`, never more than the area (the frame included).
void sizeToShareOfScreen(QWidget *window, qreal widthShare, qreal heightShare, const QSize &minimum);

// The window is kept on screen each time it is shown; with an autosave
// name it also gets its saved frame back now (returns whether there was
// one) and saves it when hidden and at quit.
bool manage(QWidget *window, const QString &autosaveName = QString());

QString defaultsKey(const QString &autosaveName);
bool hasSavedFrame(const QString &autosaveName);
// Saves the window's frame under its autosave name now.
void saveFrame(QWidget *window);

} // namespace RBWindowPlacement
