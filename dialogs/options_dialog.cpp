// The options dialog: recursion and the finish sound, written at "Save".
#include "dialogs/dialog_procs.h"
#include "resources/resource.h"
#include "settings/settings.h"

#include <iterator>
#include <string>

namespace {

// The finish sound as stored when the dialog opened: "Save" with no radio
// button checked (a stored value outside 0 to 2) writes it back unchanged.
int sound_at_opening = SETTINGS_KEYS[SETTING_FINISH_SOUND].default_number;

} // namespace

BOOL options_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CheckDlgButton(dialog, IDC_OPTIONS_RECURSION, read_setting(SETTING_RECURSION));
        sound_at_opening = read_setting(SETTING_FINISH_SOUND);
        // A value outside 0 to 2 selects no radio button.
        CheckRadioButton(dialog, IDC_OPTIONS_NO_SOUND, IDC_OPTIONS_ASTERISK,
                         sound_at_opening >= 0 && sound_at_opening <= 2
                             ? IDC_OPTIONS_NO_SOUND + sound_at_opening
                             : 0);
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_OPTIONS_SAVE: {
            int sound = sound_at_opening;
            if (IsDlgButtonChecked(dialog, IDC_OPTIONS_NO_SOUND))
                sound = 0;
            if (IsDlgButtonChecked(dialog, IDC_OPTIONS_TRIPLE_BEEP))
                sound = 1;
            if (IsDlgButtonChecked(dialog, IDC_OPTIONS_ASTERISK))
                sound = 2;
            const SettingValue values[] = {
                {SETTINGS_KEYS[SETTING_RECURSION].key,
                 std::to_string(IsDlgButtonChecked(dialog, IDC_OPTIONS_RECURSION))},
                {SETTINGS_KEYS[SETTING_FINISH_SOUND].key, std::to_string(sound)}};
            if (!write_settings(values, std::size(values)))
                report_settings_write_failure();
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDC_OPTIONS_CANCEL:
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        case IDC_OPTIONS_HELP:
            WinHelp(dialog, "KORVALIN.HLP", HELP_KEY, reinterpret_cast<DWORD_PTR>("options"));
            return FALSE;
        }
        return FALSE;
    }
    return FALSE;
}
