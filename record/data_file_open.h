// Opening the data file, with the messages that tell why it cannot be opened.
#pragma once

#include <cstdio>
#include <string>

enum class DataFileUse { read, write };

// Opens the data file at path to read it, or creates or empties it to write
// it. It must be a regular file: a FIFO whose other end stops would stop the
// window with it, and a device is no file to keep; opening does not wait,
// should a FIFO take the file's place after it was chosen. nullptr, with the
// message to show the user, when it is refused or cannot be opened.
FILE* open_data_file(const char* path, DataFileUse use, std::string* message);
