// The command line's file outputs: --wav, --export-xm, --cast, --png and
// --frames, all made by one offline run of the show.
#pragma once

#include "platform/shared/command_line.h"

// Writes every output the command line names. Exit status: 0 when all were
// written, 1 when one was not (the message, naming the file and the reason,
// is on standard error, and no partial file is left under its name).
int offline_main(const CommandLine& line);
