// Small helpers for tests that run other programs (a sound server, its
// recorder, the show itself): find a program, start one with its output in a
// log file, end it by its own pid, read a file back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// True when `name` is an executable in one of PATH's folders.
bool on_path(const char* name);

// Starts `args` (searched on PATH) with standard output and error in `log`.
pid_t spawn(const std::vector<std::string>& args, const std::string& log);

// Continues the child (it may be stopped), sends it `signal_number`, and waits
// up to 3 s before killing it; always reaps it.
void end_child(pid_t pid, int signal_number);

// The whole file, or empty when it cannot be read.
std::string read_text(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
