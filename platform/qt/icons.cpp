/*
 * Builds a program icon from XPM arrays compiled into the program, so no image file is read at run
 * time.
 */
#include "platform/qt/icons.h"

#include <QPixmap>

// The images are XPM text, which Qt reads without an image plugin.
#include "resources/icons/ICON_1.xpm"
#include "resources/icons/ICON_2.xpm"
#include "resources/icons/ICON_3.xpm"
#include "resources/icons/ICON_4.xpm"
#include "resources/icons/ICON_5.xpm"
#include "resources/icons/ICON_6.xpm"

QIcon program_icon(int number) {
    static const char* const* const images[ICON_COUNT] = {icon_1_xpm, icon_2_xpm, icon_3_xpm,
                                                          icon_4_xpm, icon_5_xpm, icon_6_xpm};
    // Numbers start at 1: 6 takes images[5], while 0 would read before the array.
    if (number < 1 || number > ICON_COUNT)
        return QIcon();
    return QIcon(QPixmap(images[number - 1]));
}
