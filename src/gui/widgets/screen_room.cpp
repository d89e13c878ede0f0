/*
 * Measures the top-level window's frame on each side and takes it off the screen's available area.
 */
#include "gui/widgets/screen_room.h"

#include <QMargins>
#include <QScreen>
#include <QWidget>

QRect ClientRoom(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        return {};
    // A child widget has no window frame of its own, so its top-level window is measured.
    const QWidget& top = *window.window();
    const QRect frame = top.frameGeometry();
    const QRect client = top.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    return screen->availableGeometry().marginsRemoved(margins);
}
