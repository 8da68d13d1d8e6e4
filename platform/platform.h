// The program's windowing and DOS-services vocabulary: only what the program
// calls, under the classic names and with the classic constant values. The
// declarations are our own; the backends in qt/ and scripted/ implement them.
//
// Where a call can only approximate the classic behaviour on POSIX, the place is
// marked APPROX with the reason.
#pragma once

#include "files/file_contents.h" // ContentDigest

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// windef.h: basic types and handles
// ---------------------------------------------------------------------------

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t DWORD_PTR;

#define TRUE 1
#define FALSE 0

// Opaque handles: only the layer knows what stands behind them.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
struct HCURSOR__;
typedef HCURSOR__* HCURSOR;

typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

constexpr WORD LOWORD(DWORD_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD_PTR v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline const char* MAKEINTRESOURCE(WORD id) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(id));
}

// ---------------------------------------------------------------------------
// winuser.h: messages, styles, dialogs and controls
// ---------------------------------------------------------------------------

constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
// A list box with LBS_WANTKEYBOARDVKEY tells its dialog of a key pressed in
// it: the key in the low word of wparam, the highlighted line in the high
// word. APPROX: lparam is the list box's control id, as controls have no
// handles of their own here.
constexpr UINT WM_VKEYTOITEM = 0x002E;

constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_DELETE = 0x2E;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Window and dialog styles.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000; // same bit as WS_GROUP; only a window has it
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_MODALFRAME = 0x00000080;

// Button styles and notifications.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD BS_LEFTTEXT = 0x20;
constexpr WORD BN_CLICKED = 0;

// Static styles.
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_WHITERECT = 0x6;
constexpr DWORD SS_SIMPLE = 0xB;
constexpr DWORD SS_TYPEMASK = 0x1F;

// List box styles, messages and notifications.
constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD LBS_SORT = 0x2;
constexpr DWORD LBS_WANTKEYBOARDVKEY = 0x0400;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr LRESULT LB_ERR = -1;
constexpr LRESULT LB_ERRSPACE = -2;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

// A line of list box list_id that shows a file: prefix, then path as
// display_path shows it, added at the end (index -1) or inserted before line
// index, as LB_ADDSTRING and LB_INSERTSTRING do. The real path stays beside
// the line, so that an action on the file never reads the shown text back.
// Returns the line's index; LB_ERR, or LB_ERRSPACE when it is too long to hold.
LRESULT AddListFileLine(HWND dialog, int list_id, int index, const char* prefix, const char* path);
// The length of the real path beside line index of list box list_id ("" for
// a line added as plain text), copied with its NUL into buffer when size
// holds both; LB_ERR when there is no such line.
LRESULT GetListFileName(HWND dialog, int list_id, int index, char* buffer, int size);

// Directory lists in a dialog's list box.
constexpr UINT DDL_DIRECTORY = 0x0010;
constexpr UINT DDL_DRIVES = 0x4000;
constexpr UINT DDL_EXCLUSIVE = 0x8000;

// Fills list box list_id with the subdirectories of the directory that path
// names (a path ending with "/"), each as "[NAME]", and "[..]" for the
// directory above when path names one (a "/" stands before its last name, so
// not at "/"); the list box sorts them as it sorts any line. Then shows path in static static_id.
// Returns non-zero; returns 0 when the directory cannot be opened as a directory or read, and then
// leaves both controls as they were, with errno telling why. APPROX: POSIX has no drives, so
// DDL_DRIVES adds nothing, and files are never listed (the program asks for DDL_EXCLUSIVE |
// DDL_DIRECTORY only). The current directory is not changed. Entries are taken as they are, never
// through a link: a symbolic link is not listed, and a step one level down
// from the directory the list box shows opens that subdirectory without
// following a link that has taken its place since. Dot-named directories are
// listed like any other ("[.config]"); only "." and ".." are passed over, the
// parent being the added "[..]", told apart by its real name "..". A name is
// shown as display_path shows it; its real name stays beside the line, for
// DlgDirSelectEx.
int DlgDirList(HWND dialog, const char* path, int list_id, int static_id, UINT type);
// Copies the real name of list box list_id's highlighted line, as DlgDirList
// listed it, without the brackets: ".." for the directory above. Returns TRUE
// when the line names a directory (every line DlgDirList adds does); FALSE,
// copying nothing, when no line is highlighted, the line was not added by
// DlgDirList, or the name does not fit size.
BOOL DlgDirSelectEx(HWND dialog, char* buffer, int size, int list_id);

// Shade styles of the frame-and-rule control class.
constexpr DWORD BSS_HDIP = 0x2;           // a horizontal line
constexpr DWORD BSS_GROUP_FRAME = 0x8001; // a frame

// Control classes named in the templates.
#define WC_BUTTON "BUTTON"
#define WC_STATIC "STATIC"
#define WC_LISTBOX "LISTBOX"
#define WC_BORSTATIC "BorStatic"
#define WC_BORSHADE "BorShade"
#define WC_BORCHECK "BorCheck"
#define WC_BORRADIO "BorRadio"

// A control of a dialog template: positions and sizes in dialog units.
struct ControlTemplate {
    int id;
    const char* class_name;
    const char* text;
    int x, y, cx, cy;
    DWORD style; // besides WS_CHILD | WS_VISIBLE, which every control has
};

// A dialog template; its controls in template order, which is the tab order.
struct DialogTemplate {
    const char* name;
    const char* caption;
    int x, y, cx, cy;
    DWORD style;
    const ControlTemplate* controls;
    size_t control_count;
};

// The templates an instance carries; the instance handle points at this.
struct ResourceTable {
    const DialogTemplate* const* dialogs;
    size_t dialog_count;
};

// One more size of an icon's picture: the bytes of a PNG file, which a
// backend also reads without an image plugin.
struct IconImage {
    const unsigned char* png;
    size_t length;
};

// An icon the program carries, ICON_number: its picture as XPM text, the C
// strings an X pixmap is written in, which a backend reads without an image
// plugin; and the same picture in other sizes, for a desktop that shows it
// larger or smaller (none for most icons).
struct IconResource {
    int number;
    const char* const* xpm;
    const IconImage* images;
    size_t image_count;
};

// The icons the program carries.
struct IconTable {
    const IconResource* icons;
    size_t icon_count;
};

// Runs the named template modally; returns when its procedure calls EndDialog.
int DialogBox(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC proc);
BOOL EndDialog(HWND dialog, int result);

BOOL SetDlgItemText(HWND dialog, int id, const char* text);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
// The handle of a dialog's control, for the calls that take a window;
// nullptr when the dialog has no such control.
HWND GetDlgItem(HWND dialog, int id);
// A disabled control is shown greyed and takes no click or key. Returns
// non-zero when the control was disabled before. APPROX: only a dialog's
// controls are enabled and disabled, never a whole dialog.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
// 1 when the button is checked, whatever non-zero state CheckDlgButton gave it.
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);

// Message boxes.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr UINT MB_DEFMASK = 0x0F00;
// Our own style: Esc and the title bar's close box answer an MB_YESNO box
// IDNO. Without it such a box has no answer for them, as the classic box has
// none: only a box with a Cancel button or a single OK button takes Esc.
constexpr UINT MB_ESCAPENO = 0x01000000;
int MessageBox(HWND owner, const char* text, const char* caption, UINT style);

// Cursors.
#define IDC_WAIT MAKEINTRESOURCE(32514)
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
HCURSOR SetCursor(HCURSOR cursor);

void UpdateWindow(HWND window);
BOOL MessageBeep(UINT type); // type: 0xFFFFFFFF (-1) for the standard beep, or an MB_ICON value

// The message pump.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
constexpr UINT PM_REMOVE = 0x0001;
// APPROX: the queue is asked for new input only every few milliseconds (the Qt
// backend) so that a walk does not pay an event-loop round trip per file.
BOOL PeekMessage(MSG* msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// APPROX: the pump of a walk that waits for a read-ahead worker: takes and
// dispatches one pending message, as a step of its own loop rather than of the
// classic one (a script's `wait N` does not count it, nor gives input to it).
void PumpAside();

// Help.
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_KEY = 0x0101;
// data: 0 for HELP_CONTENTS, the key text (cast) for HELP_KEY.
BOOL WinHelp(HWND window, const char* help_file, UINT command, DWORD_PTR data);

// ---------------------------------------------------------------------------
// winbase.h: starting a program
// ---------------------------------------------------------------------------

constexpr UINT SW_SHOW = 5;

// Starts program with one argument and returns at once: a value above 31 when
// it started, else 2 (ERROR_FILE_NOT_FOUND) when there is no such program, 5
// (ERROR_ACCESS_DENIED) when it may not be run, 0 for any other failure.
// APPROX: the classic call takes one command line; here the program and its
// argument come apart and no shell ever sees them, so a path of any bytes is
// one argument. "notepad" is the desktop's default viewer (xdg-open), and the
// viewer decides how it shows; show is not passed on.
UINT WinExec(const char* program, const char* argument, UINT show);

// ---------------------------------------------------------------------------
// commdlg.h: the open-file dialog
// ---------------------------------------------------------------------------

constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter; // pairs of description and pattern, each NUL-ended, then a NUL
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    char* lpstrFile; // in: the proposed name; out: the chosen full path
    DWORD nMaxFile;
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    const char* lpTemplateName;
};

// A chosen path that does not fit nMaxFile is refused like a cancel. APPROX:
// a dialog without OFN_FILEMUSTEXIST chooses a file for the program to write,
// so its button says "Save"; it never asks about replacing a file itself,
// since the program asks.
BOOL GetOpenFileName(OPENFILENAME* ofn);

// ---------------------------------------------------------------------------
// Profile files
// ---------------------------------------------------------------------------

// APPROX: a bare file name is resolved in $XDG_CONFIG_HOME (default ~/.config),
// the counterpart of the Windows directory. Writes are atomic, and a value
// holding CR or LF is refused (it would end its line and start another key).
// Only a regular file is read or written.
UINT GetPrivateProfileInt(const char* section, const char* key, int default_value,
                          const char* file);
int GetPrivateProfileString(const char* section, const char* key, const char* default_value,
                            char* buffer, int size, const char* file);
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);
// Our own call: sets count keys of one section in a single replacement of the
// file, so that a reader, or a save cut short, sees all the new values or
// none. A null value removes its key. FALSE, with nothing written, when any
// of them cannot be.
BOOL WritePrivateProfileKeys(const char* section, const char* const* keys,
                             const char* const* values, int count, const char* file);
// Our own call, in the manner of GetLastError: why the last profile call
// could not read or write its file, in words for the user that name the file
// ("/home/u/.config/quillent.ini cannot be written: Permission denied"), or ""
// when it could. A missing file is no failure.
const char* GetProfileError();
// Our own call: while keep is TRUE, the profile calls work on files held in
// this process's memory, which start empty, and never read or write a file
// on disk; so a front end can give the program settings of its own without
// touching the user's. FALSE goes back to the files on disk.
void KeepProfilesInMemory(BOOL keep);
// Our own call: the device and inode of the file that the profile calls read
// and write for file (a bare name resolved, a symbolic link followed, as they
// do), so that a walk can tell the file in use from others of its name.
// FALSE when no regular file is there, and while profiles are kept in memory.
BOOL GetProfileFileIdentity(const char* file, uint64_t* device, uint64_t* inode);

// ---------------------------------------------------------------------------
// DOS services: directory search, file times, attributes
// ---------------------------------------------------------------------------

constexpr BYTE FA_RDONLY = 0x01;
constexpr BYTE FA_HIDDEN = 0x02;
constexpr BYTE FA_SYSTEM = 0x04;
constexpr BYTE FA_DIREC = 0x10;

// Longest file name a directory entry can carry, terminator included.
constexpr size_t DOS_NAME_SIZE = 256;

// One step of a directory search.
struct ffblk {
    void* ff_search; // APPROX: the open directory stream stands in for DOS's reserved bytes
    BYTE ff_attrib;
    WORD ff_ftime; // DOS packed time of the last write, local time
    WORD ff_fdate; // DOS packed date of the last write, local time
    int64_t ff_fsize;
    char ff_name[DOS_NAME_SIZE];
    int ff_error;       // APPROX: why the search ended: 0 at the directory's end, else the
                        // errno of what could not be read (the directory, or an entry of it)
    uint64_t ff_device; // APPROX: the device the entry lies on, so that what is opened
                        // in its place later can be checked to be on it
    uint64_t ff_inode;  // APPROX: with ff_device, which file the search saw, so that
                        // what stands at its path later can be checked to be it
};

// Searches the directory that pattern names: the directory path followed by
// "*.*". Yields the entries in the order the directory lists them; a directory
// only when attrib asks for FA_DIREC. APPROX: only regular files and
// directories are yielded (links, devices, FIFOs and sockets are passed over,
// never followed), and so is nothing on a file system other than the one
// findroot named. Returns 0 when an entry was found, -1 when there is none or
// the directory cannot be read (the search is then closed); ff_error tells the
// two apart.
int findfirst(const char* pattern, ffblk* block, int attrib);
// APPROX: searches the subdirectory name that the open search parent has just
// yielded, opened relative to parent's directory, so that a walk never leaves
// its tree: a link put in the directory's place is not followed, and what was
// opened must be a directory on findroot's file system. When that is no longer
// so (a link, a file or nothing stands there now, or a mount), the search
// yields nothing and ff_error is 0, as for a link the listing passes over.
// Returns as findfirst.
int findfirstat(const ffblk* parent, const char* name, ffblk* block, int attrib);
// APPROX: a walk deeper than the open-file limit allows holds a descriptor for
// only as many searches as the limit leaves room for. The least recently used
// search gives its descriptor up (the rest of its listing is read first, so its
// order is kept) and takes one again when it is next used: from the nearest
// search still holding one, name by name without following links, each
// directory checked to be the one listed before (same device and inode); a
// search that ends passes its own descriptor up to its parent through "..",
// checked alike. If that fails, the search ends with ff_error set: ENOENT when
// another directory stands in its place, the system's reason otherwise.
int findnext(ffblk* block);
// APPROX: POSIX must release the directory stream when a walk leaves a search
// before its end. Safe to call on a finished search.
void findclose(ffblk* block);
// The directory of an open search as a descriptor, so that its entries can be
// opened relative to it: that saves resolving the full path once more, and
// reaches files whose full path is longer than the system takes. -1 when the
// search is closed (or, with errno, when its directory cannot be taken again).
int finddirfd(const ffblk* block);
// The searches that follow stay on the file system that holds dir: a directory
// elsewhere is neither yielded nor searched. nullptr (or a dir that cannot be
// looked at) lifts the restriction, which is also the state at start-up. Also
// takes the measure of the open-file limit for the walk that follows.
void findroot(const char* dir);

// APPROX: read-ahead (files/read_ahead.cpp). Worker threads beneath the
// program thread open, list and stat the directories the walk will reach, and
// read the files it will visit next, while the walk keeps its own order, its
// own pump steps and its own results. How a file's contents are folded is
// files/file_contents.h's (ContentDigest).

// Starts the read-ahead of the walk that follows (after findroot). digest,
// when given, is folded over the contents of the files that wanted accepts
// (nullptr: every file): 1 to read the file at path, 0 not to, -1 when that is
// not known yet (the read-ahead asks again later); cancelled tells the waits
// that the run was cancelled, so that all work queued ahead is dropped at once.
void findahead_begin(const char* dir, bool recursion, const ContentDigest* digest,
                     int (*wanted)(const std::string& path), bool (*cancelled)());
// A file the run writes itself: never read ahead, looked at by the walk alone.
void findahead_own_file(const char* path);
// Ends the read-ahead: drops what is queued and joins the workers, pumping
// aside meanwhile, so that no thread outlives the walk.
void findahead_end();
// Reads ahead the next files of block's listing, within the window; dir_path
// is that directory's path, ending in "/".
void findahead(const ffblk* block, const std::string& dir_path);
// The digest of the file the search found has just yielded, when it was read
// ahead: waits for it, pumping aside; *blocks is the number of blocks the read
// took, for the caller to pump as a read of its own would have. False when the
// caller is to read the file itself.
bool finddigest(const ffblk* found, uint32_t* value, int* error, long* blocks);

// DOS packed date and time of a modification time in local time; times before
// 1980 and after 2107 are clamped to the first and last representable moment.
void dos_date_time(int64_t seconds_since_epoch, WORD* date, WORD* time);

// Whether something exists at path (a link counts, whatever it points to). Only
// a path shown to be absent (ENOENT, ENOTDIR) counts as missing; one that cannot
// be looked at now (a directory without search permission) counts as existing.
// A path longer than PATH_MAX is looked at too, a part at a time.
BOOL file_exists(const char* path);

// ---------------------------------------------------------------------------
// The program's side: what the program defines and the executables of the
// backends (qt/main.cpp, scripted/drive_main.cpp) call or read
// ---------------------------------------------------------------------------

// The entry. previous_instance is non-null when another copy of the program
// runs for this user; the entry then returns 0 at once. Returns 0.
int WinMain(HINSTANCE instance, HINSTANCE previous_instance, const char* command_line, int show);

// The terminal front end's entry, korvalin-cli's whole run over the console
// backend: the command line in argv, the results on standard output, what it
// tells on standard error. Returns the exit status.
int ConsoleMain(int argc, char** argv);

// The templates the program carries.
extern const ResourceTable program_resources;
// The instance handle under which they are found.
HINSTANCE program_instance();
// The icons the program carries: ICON_1 is the main window's, ICON_6 the help
// viewer's.
extern const IconTable program_icons;

struct VersionBlock {
    const char* file_description;
    const char* internal_name;
    const char* original_filename;
    const char* file_version;
    const char* company_name;
    const char* legal_copyright;
};
extern const VersionBlock program_version;
