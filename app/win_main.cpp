// The entry that platform/platform.h declares and the executable of each backend calls.
#include "common/globals.h"
#include "dialogs/dialog_procs.h"
#include "platform/platform.h"
#include "settings/settings.h"

int WinMain(HINSTANCE instance, HINSTANCE previous_instance, const char*, int) {
    if (previous_instance)
        return 0;
    instance_handle = instance;
    DialogBox(instance_handle, "DIALOG_1", nullptr, main_dialog_proc);
    save_settings();
    return 0;
}
