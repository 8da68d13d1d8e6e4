// Starting another program, as WinExec does: the program is found on PATH and
// given its arguments as they are, never through a shell.
#pragma once

#include <string>
#include <vector>

// The program the classic command line names "notepad": the desktop's
// default viewer of a file.
inline constexpr char DEFAULT_TEXT_VIEWER[] = "xdg-open";

// Starts argv[0] with argv and returns at once; the program's end is reaped
// in the background, so it never lingers as a zombie. Its standard input and
// output are /dev/null, its standard error is ours, its signals are at their
// defaults. 0 when it started, else the errno of why it could not.
int start_program(const std::vector<std::string>& argv);
