// Every template and control identifier of the program, defined once.
#pragma once

// Main window, DIALOG_1.
constexpr int IDC_MAIN_CHOOSE = 101;
constexpr int IDC_MAIN_NEW = 102;
constexpr int IDC_MAIN_DELETED = 103;
constexpr int IDC_MAIN_TIME = 104;
constexpr int IDC_MAIN_DATE = 105;
constexpr int IDC_MAIN_SIZE = 106;
constexpr int IDC_MAIN_CRC = 107;
constexpr int IDC_MAIN_HELP = 108;
constexpr int IDC_MAIN_RECORD = 109;
constexpr int IDC_MAIN_COMPARE = 110;
constexpr int IDC_MAIN_EXIT = 111;
constexpr int IDC_MAIN_PATH = 112;
constexpr int IDC_MAIN_STATUS = 113;
constexpr int IDC_MAIN_OPTIONS = 114;

// Directory chooser, DIALOG_2.
constexpr int IDC_DIR_LIST = 101;
constexpr int IDC_DIR_OK = 102;
constexpr int IDC_DIR_CANCEL = 103;
constexpr int IDC_DIR_PATH = 104;
constexpr int IDC_DIR_HELP = 105;

// Results dialog, DIALOG_3.
constexpr int IDC_RESULTS_LIST = 101;
constexpr int IDC_RESULTS_TO_FILE = 102;
constexpr int IDC_RESULTS_HELP = 103;
constexpr int IDC_RESULTS_BACK = 104;
constexpr int IDC_RESULTS_EXIT = 105;

// Options dialog, DIALOG_4.
constexpr int IDC_OPTIONS_SAVE = 101;
constexpr int IDC_OPTIONS_NO_SOUND = 102;
constexpr int IDC_OPTIONS_TRIPLE_BEEP = 103;
constexpr int IDC_OPTIONS_ASTERISK = 104;
constexpr int IDC_OPTIONS_RECURSION = 105;
constexpr int IDC_OPTIONS_CANCEL = 106;
constexpr int IDC_OPTIONS_HELP = 107;

// Controls that are never addressed.
constexpr int IDC_STATIC = -1;
