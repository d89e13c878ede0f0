#pragma once

// The room a window opened from another one has on the screen.

#include <QRect>

class QWidget;

// The part of the screen that window stands on that the inside of a window may take: the
// screen's room for windows less the frame of window's own window, which stands for the frame
// of a window opened beside it (a window's frame is not known before it is first shown; one
// not shown yet has none). Empty when window stands on no screen.
QRect ClientRoom(const QWidget& window);
