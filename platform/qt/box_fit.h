// How a message box fits its caption and its screen: the window manager
// draws the caption in its title bar beside the frame's buttons, and cuts a
// caption that has no room; a path has no blanks to wrap at.
#pragma once

#include <QString>

class QFontMetrics;
class QMessageBox;

// The caption a box shows: display_name for an empty one, as a window
// without a title of its own is named after its program.
QString box_caption(const QString& caption, const QString& display_name);

// text with every line wider than width pixels broken after the last "/"
// that keeps a piece within width, or, where no "/" does, after the last
// character that does.
QString wrap_at_slashes(const QString& text, const QFontMetrics& metrics, int width);

// The width of a frame that shows caption whole: the caption in a bold title
// font beside the frame's icon and its three buttons.
int caption_frame_width(const QString& caption);

// Widens box to caption_frame_width of its caption (as far as its screen
// allows) and wraps its text to three quarters of the screen's width.
void fit_box(QMessageBox* box);
