#include "platform/qt/icons.h"

#include "platform/platform.h"

#include <QPixmap>

QIcon program_icon(int number) {
    for (size_t i = 0; i < program_icons.icon_count; ++i)
        if (program_icons.icons[i].number == number)
            return QIcon(QPixmap(program_icons.icons[i].xpm));
    return QIcon();
}
