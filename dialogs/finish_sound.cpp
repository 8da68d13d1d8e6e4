#include "dialogs/finish_sound.h"

#include "platform/platform.h"
#include "settings/settings.h"

void play_finish_sound() {
    const int sound = static_cast<int>(GetPrivateProfileInt(SETTINGS_SECTION, KEY_FINISH_SOUND,
                                                            DEFAULT_FINISH_SOUND, SETTINGS_FILE));
    if (sound == 1) {
        MessageBeep(0xFFFFFFFF);
        MessageBeep(0xFFFFFFFF);
        MessageBeep(0xFFFFFFFF);
    } else if (sound == 2) {
        MessageBeep(MB_ICONASTERISK);
    }
}
