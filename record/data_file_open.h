// Opening the data file, with the messages that tell why it cannot be opened.
#pragma once

#include "files/written_file.h"

#include <cstdio>
#include <string>

// The data file must be a regular file: a FIFO whose other end stops would
// stop the window with it, and a device is no file to keep; opening does not
// wait, should a FIFO take the file's place after it was chosen. nullptr,
// with the message to show the user, when it is refused or cannot be opened.

// Opens the data file at path to read it.
FILE* open_data_file(const char* path, std::string* message);

// Creates or empties the data file at the place reached for path (whose
// link, if any, was not refused), to write it. It is written in place, so
// that a data file inside the tree is recorded as it stands while it is
// written. A new one is made 0600, since it holds the CRCs of files that
// other users may not read; an existing one keeps its mode.
FILE* create_data_file(const char* path, WrittenPlace* place, std::string* message);
