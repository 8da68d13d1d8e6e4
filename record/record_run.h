// Stage 1: the recording run behind "RECORD 1".
#pragma once

#include "platform/platform.h"

#include <string>

// What the recording tells when it was cancelled, and when its data file
// could not be written whole.
inline constexpr char UNFINISHED_DATA_FILE_TEXT[] = "Datafile was not finished!";
inline constexpr char DATA_FILE_NO_GOOD_TEXT[] =
    "Datafile is no good!\n(not enough free space on\ndestination-drive)";

// The whole handling of a press of "RECORD 1": start, or cancel a running recording.
void record_command(HWND window);

// Writes an entry line for every file under dir (which ends with "/") to
// data_stream, entering subdirectories when recursion is on.
void record_tree(const std::string& dir);

// Why the latest recording's first failed write to its data file failed (an
// errno), 0 when none did.
int data_file_write_error();

// What became of the data file that the latest recording left unfinished:
// there was none (the recording finished, or wrote nothing), it was removed,
// or it is left where it was, with errno telling why (0: another file has
// taken its name).
enum class UnfinishedDataFile { none, removed, left };

// Removes the data file that the latest recording left unfinished (cancelled,
// or not written whole), through the folder it was written in and only while
// the file there is still the one written: another file put at its name is
// left alone.
UnfinishedDataFile remove_unfinished_data_file();
