// The start-up questions, asked of the terminal itself: the bytes and the
// reading of the answers are the shared terminal_query's.
#pragma once

#include "platform/shared/terminal_query.h"

// Asks the terminal on `out_fd` (`query`, by default every question), reads
// the answers from `in_fd` (a terminal in raw mode) until the device
// attributes come or `timeout_ms` has passed.
TerminalAnswers ask_terminal(int in_fd, int out_fd, int timeout_ms, const std::string& query = capability_query());
