// The program's icons, as data; the layer shows them by number.
#include "platform/platform.h"

// The images are XPM text, which Qt reads without an image plugin.
#include "resources/icons/ICON_1.xpm"
#include "resources/icons/ICON_2.xpm"
#include "resources/icons/ICON_3.xpm"
#include "resources/icons/ICON_4.xpm"
#include "resources/icons/ICON_5.xpm"
#include "resources/icons/ICON_6.xpm"

#include <iterator>

namespace {
const IconResource all_icons[] = {{1, icon_1_xpm}, {2, icon_2_xpm}, {3, icon_3_xpm},
                                  {4, icon_4_xpm}, {5, icon_5_xpm}, {6, icon_6_xpm}};
}

const IconTable program_icons = {all_icons, std::size(all_icons)};
