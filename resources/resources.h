// The dialog templates the program carries; platform/platform.h declares the
// table of them, program_resources, the table of the icons, program_icons,
// and the version block.
#pragma once

#include "platform/platform.h"

extern const DialogTemplate DIALOG_1; // main window
extern const DialogTemplate DIALOG_2; // directory chooser
extern const DialogTemplate DIALOG_3; // results
extern const DialogTemplate DIALOG_4; // options
