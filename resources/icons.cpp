// The program's icons, as data; the layer shows them by number.
#include "platform/platform.h"

// The images are XPM text, which Qt reads without an image plugin.
#include "resources/icons/ICON_1.xpm"
#include "resources/icons/ICON_2.xpm"
#include "resources/icons/ICON_3.xpm"
#include "resources/icons/ICON_4.xpm"
#include "resources/icons/ICON_5.xpm"
#include "resources/icons/ICON_6.xpm"

// The main window's icon in the desktop's other sizes: the PNGs the package
// installs, as icon_1_images (made by the build from resources/desktop/icons).
#include "window_icon_images.inc"

#include <iterator>

namespace {
const IconResource all_icons[] = {{1, icon_1_xpm, icon_1_images, std::size(icon_1_images)},
                                  {2, icon_2_xpm, nullptr, 0},
                                  {3, icon_3_xpm, nullptr, 0},
                                  {4, icon_4_xpm, nullptr, 0},
                                  {5, icon_5_xpm, nullptr, 0},
                                  {6, icon_6_xpm, nullptr, 0}};
}

const IconTable program_icons = {all_icons, std::size(all_icons)};
