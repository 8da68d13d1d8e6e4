// The dialog templates, as data. Positions and sizes are dialog units; the
// order of the controls is the tab order. A list box's text is never shown: it
// is the name a screen reader gives the list.
#include "resources/resource.h"
#include "resources/resources.h"

namespace {

// Lays out the four dialogs in layers: arrays of controls, a template for each dialog that ties an
// array to a caption and a size, and a table that points to the templates. The arrays stay private
// to the file, while the templates are reached from elsewhere through their extern declarations.
// Control numbers restart at 101 in every dialog, so a number means something only together with
// its dialog. The style below is shared by all four windows; DIALOG_1 adds a minimize box to it.
constexpr DWORD DIALOG_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD PUSH = BS_PUSHBUTTON | BS_LEFTTEXT | WS_TABSTOP;
// An automatic check box flips its own mark when clicked, so no dialog procedure has to set it.
constexpr DWORD CHECK = BS_AUTOCHECKBOX | WS_TABSTOP;

// The outer frame starts at 3,3 and measures 289 by 133, which leaves 3 units on each side of the
// 295 by 139 window. STAGE 1 covers 3 to 146, the white bar 146 to 149 and STAGE 2 149 to 292, so
// widening one means moving the others. The six check boxes step by their own height of 8 from 64
// to 104 and end at 112, inside the group frame that ends at 115.
const ControlTemplate main_controls[] = {
    {IDC_STATIC, WC_BORSTATIC, "", 3, 3, 289, 133, SS_LEFT | WS_GROUP},
    {IDC_STATIC, WC_BORSTATIC, "STAGE 1", 3, 6, 143, 8, SS_CENTER | WS_GROUP},
    {IDC_STATIC, WC_BORSTATIC, "STAGE 2", 149, 6, 143, 8, SS_CENTER | WS_GROUP},
    {IDC_STATIC, WC_BORSTATIC, "< before >", 6, 49, 105, 9, SS_CENTER | WS_GROUP},
    {IDC_STATIC, WC_BORSTATIC, "< check/read >", 122, 49, 50, 8, SS_CENTER | WS_GROUP},
    {IDC_STATIC, WC_BORSTATIC, "< after >", 184, 49, 105, 9, SS_CENTER | WS_GROUP},
    {IDC_MAIN_CHOOSE, WC_BUTTON, "Choose", 6, 16, 36, 15, PUSH},
    {IDC_STATIC, WC_BORSHADE, "", 120, 59, 55, 2, BSS_HDIP},
    {IDC_STATIC, WC_BORSHADE, "", 116, 47, 63, 68, BSS_GROUP_FRAME},
    {IDC_STATIC, WC_BORSHADE, "", 6, 118, 283, 14, BSS_GROUP_FRAME},
    {IDC_MAIN_NEW, WC_BORCHECK, "New files", 120, 64, 40, 8, CHECK},
    {IDC_MAIN_DELETED, WC_BORCHECK, "Deleted files", 120, 72, 55, 8, CHECK},
    {IDC_MAIN_TIME, WC_BORCHECK, "Time changes", 120, 80, 56, 8, CHECK},
    {IDC_MAIN_DATE, WC_BORCHECK, "Date changes", 120, 88, 56, 8, CHECK},
    {IDC_MAIN_SIZE, WC_BORCHECK, "Size changes", 120, 96, 55, 8, CHECK},
    {IDC_MAIN_CRC, WC_BORCHECK, "CRC changes", 120, 104, 55, 8, CHECK},
    {IDC_MAIN_HELP, WC_BUTTON, "???", 242, 7, 22, 21, PUSH},
    {IDC_MAIN_RECORD, WC_BUTTON, "RECORD 1", 6, 61, 105, 54, PUSH},
    {IDC_MAIN_COMPARE, WC_BUTTON, "COMPARE to 1", 184, 61, 105, 54, PUSH},
    {IDC_MAIN_EXIT, WC_BUTTON, "Exit", 267, 7, 22, 21, PUSH},
    {IDC_MAIN_OPTIONS, WC_BUTTON, "Options", 153, 7, 36, 21, PUSH},
    {IDC_MAIN_PATH, WC_BORSTATIC, "", 6, 33, 128, 8, SS_SIMPLE | WS_GROUP},
    {IDC_MAIN_STATUS, WC_BORSTATIC, "", 11, 121, 271, 8, SS_CENTER | WS_GROUP},
    {IDC_STATIC, WC_BORSTATIC, "path to check for changes:", 43, 20, 91, 8, SS_LEFT | WS_GROUP},
    {IDC_STATIC, WC_STATIC, "", 146, 3, 3, 42, SS_WHITERECT},
};

// LBS_SORT places added strings in sorted order, so an entry's index does not tell when it was
// added.
const ControlTemplate directory_controls[] = {
    {IDC_STATIC, WC_BORSTATIC, "", 3, 3, 135, 155, SS_LEFT | WS_GROUP},
    {IDC_DIR_LIST, WC_LISTBOX, "Subdirectories", 12, 25, 116, 111,
     LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER},
    {IDC_DIR_OK, WC_BUTTON, "OK", 11, 141, 36, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_DIR_CANCEL, WC_BUTTON, "Cancel", 52, 141, 37, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_STATIC, WC_BORSHADE, "", 11, 7, 117, 14, BSS_GROUP_FRAME},
    {IDC_DIR_PATH, WC_BORSTATIC, "", 14, 10, 113, 8, SS_LEFT | WS_GROUP},
    {IDC_DIR_HELP, WC_BUTTON, "?", 94, 141, 36, 14, BS_PUSHBUTTON | WS_TABSTOP},
};

// Without LBS_SORT the lines keep the order in which they are added, and the report, which reads
// them by index, repeats that order. LBS_WANTKEYBOARDVKEY has the list pass key presses to its
// dialog as WM_VKEYTOITEM.
const ControlTemplate results_controls[] = {
    {IDC_RESULTS_LIST, WC_LISTBOX, "Results", 7, 22, 267, 168,
     LBS_NOTIFY | LBS_WANTKEYBOARDVKEY | WS_VSCROLL | WS_BORDER},
    {IDC_RESULTS_TO_FILE, WC_BUTTON, "To File", 6, 194, 52, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_RESULTS_BACK, WC_BUTTON, "Back", 114, 194, 52, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_RESULTS_HELP, WC_BUTTON, "?", 223, 194, 52, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_RESULTS_EXIT, WC_BUTTON, "Exit program", 223, 3, 52, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_STATIC, WC_BORSTATIC, "Double-click to delete file", 7, 7, 86, 8, SS_LEFT},
};

// Choosing an automatic radio button clears the others of its group, and a group runs from one
// WS_GROUP control to the next. The three sounds must therefore stay together, with no WS_GROUP
// control among them.
const ControlTemplate options_controls[] = {
    {IDC_STATIC, WC_BORSTATIC, "", 2, 2, 119, 107, SS_LEFT | WS_GROUP},
    {IDC_STATIC, WC_BORSHADE, "", 6, 59, 110, 1, BSS_HDIP},
    {IDC_OPTIONS_SAVE, WC_BUTTON, "Save", 8, 90, 32, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_OPTIONS_NO_SOUND, WC_BORRADIO, "No sound", 16, 17, 49, 10,
     BS_AUTORADIOBUTTON | WS_TABSTOP},
    {IDC_OPTIONS_TRIPLE_BEEP, WC_BORRADIO, "Triple Beep", 16, 29, 51, 10,
     BS_AUTORADIOBUTTON | WS_TABSTOP},
    {IDC_OPTIONS_ASTERISK, WC_BORRADIO, "SystemAsterisk.WAV", 16, 41, 80, 10,
     BS_AUTORADIOBUTTON | WS_TABSTOP},
    {IDC_STATIC, WC_BORSTATIC, "FINISH-SOUND:", 17, 6, 54, 8, SS_LEFT | WS_GROUP},
    {IDC_OPTIONS_RECURSION, WC_BORCHECK, "Check (sub)directories too", 15, 71, 96, 10,
     BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_OPTIONS_CANCEL, WC_BUTTON, "Cancel", 45, 90, 32, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_OPTIONS_HELP, WC_BUTTON, "?", 82, 90, 32, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
};

// Takes the array by reference, so the length comes from its type: results_controls gives 6. A
// control added to an array is counted without another edit, and a pointer does not compile.
template <size_t N> constexpr size_t count(const ControlTemplate (&)[N]) {
    return N;
}

} // namespace

// A const object is private to its file by default; the extern declaration in resources.h is what
// gives the templates external linkage.
const DialogTemplate DIALOG_1 = {
    "DIALOG_1",    "Korvalin",          13, 16, 295, 139, DIALOG_STYLE | WS_MINIMIZEBOX,
    main_controls, count(main_controls)};
const DialogTemplate DIALOG_2 = {
    "DIALOG_2",         "Directory to check for changes", 15, 14, 141, 161, DIALOG_STYLE,
    directory_controls, count(directory_controls)};
// The first string is the name DialogBox is given to open the dialog, so it must stay in step with
// the callers.
const DialogTemplate DIALOG_3 = {
    "DIALOG_3",       "Korvalin Results",     14, 16, 281, 211, DIALOG_STYLE,
    results_controls, count(results_controls)};
const DialogTemplate DIALOG_4 = {"DIALOG_4",
                                 "Options",
                                 28,
                                 18,
                                 123,
                                 111,
                                 DIALOG_STYLE,
                                 options_controls,
                                 count(options_controls)};

namespace {
const DialogTemplate* const all_dialogs[] = {&DIALOG_1, &DIALOG_2, &DIALOG_3, &DIALOG_4};
}

// The 4 is written by hand, since count() takes control arrays only; a template added to
// all_dialogs needs it raised too.
const ResourceTable program_resources = {all_dialogs, 4};

// Filled by position with strings alone, so the compiler does not notice two that are swapped.
const VersionBlock program_version = {
    "Korvalin", "KORVALIN", "korvalin", "5.4", "Korvalin developers", "Korvalin developers"};
