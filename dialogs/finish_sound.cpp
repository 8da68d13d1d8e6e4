/*
 * Maps the stored finish sound to system beeps; values other than 1 and 2 match no branch.
 */
#include "dialogs/finish_sound.h"

#include "platform/platform.h"
#include "settings/settings.h"

void play_finish_sound() {
    const int sound = read_setting(SETTING_FINISH_SOUND);
    if (sound == 1) {
        MessageBeep(0xFFFFFFFF);
        MessageBeep(0xFFFFFFFF);
        MessageBeep(0xFFFFFFFF);
    } else if (sound == 2) {
        MessageBeep(MB_ICONASTERISK);
    }
}
