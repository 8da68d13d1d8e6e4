/*
 * Builds an icon by its number from the program's table: the first matching entry gives its XPM
 * picture, then its PNG images, and Qt picks among them by the size needed.
 */
#include "platform/qt/icons.h"

#include "platform/platform.h"

#include <QPixmap>

QIcon program_icon(int number) {
    for (size_t i = 0; i < program_icons.icon_count; ++i) {
        const IconResource& resource = program_icons.icons[i];
        if (resource.number != number)
            continue;
        QIcon icon(QPixmap(resource.xpm));
        for (size_t j = 0; j < resource.image_count; ++j) {
            QPixmap image;
            image.loadFromData(resource.images[j].png, static_cast<uint>(resource.images[j].length),
                               "PNG");
            icon.addPixmap(image);
        }
        return icon;
    }
    return QIcon();
}
