// One record or compare command of korvalin-cli: the window's own main
// window procedure and stages over the console backend, with the settings
// kept in memory, the changes file in a private directory, and the flags
// answering the questions.
#pragma once

#include "app/cli.h"
#include "platform/console/console_backend.h"

// Runs request (a record or compare command) over backend and returns the
// exit status: compare 0 when nothing changed, 1 when something did; record
// 0; 2 on an error; 128 + N when signal N cancelled the run, 128 + SIGPIPE
// when standard output's reader went away (the report is written all the same).
int run_cli(const CliRequest& request, console::ConsoleBackend& backend);
