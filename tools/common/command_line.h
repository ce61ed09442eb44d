// The command-line conventions the offline tools share: -h/--help prints the
// usage on standard output and exits 0; -V/--version prints the name and the
// version; an unknown option, a missing value, a missing or extra argument or
// a bad number is one line on standard error that names it and points at
// --help, and exit status 2. Failures while working are status 1.
//
// Usage:
//   const ToolCommandLine tool{"xm2wav", "usage: xm2wav [--seconds N] IN.xm OUT.wav\n..."};
//   const option own[] = {{"seconds", required_argument, nullptr, 's'}, {}};
//   int status = parse_options(tool, argc, argv, own, "", [&](int c, const char* value) {
//     return parse_number(tool, "--seconds", value, 0, false, 1200, seconds);
//   });
//   if (status >= 0) return status;     // help, version or a usage error
//   // the operands are argv[optind] .. argv[argc - 1]
#pragma once

#include <getopt.h>

#include <functional>
#include <initializer_list>
#include <string>

struct ToolCommandLine {
  const char* name;
  // The whole --help text, usage line first, ending in a newline.
  const char* help;
};

// Status for a usage error.
inline constexpr int usage_status = 2;

// One line on standard error: "NAME: MESSAGE; try 'NAME --help'". Returns
// usage_status. Arguments named in the message go through quoted().
int usage_error(const ToolCommandLine& tool, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text between quotes with every control byte shown as '?', so that a
// message about it stays one line.
std::string quoted(const char* text);

// Runs getopt_long over argv with -h/--help and -V/--version added to the
// tool's own options (`own` ends with an all-zero entry; `own_short` lists
// their short letters in getopt's form). Options and arguments may come in
// any order; "--" ends the options. For each of the tool's options calls
// on_option(val, optarg), which returns -1 to go on or a status to stop with
// (usage_error's). Returns -1 when the caller should go on with the operands
// from argv[optind], else the status to exit with: 0 after --help or
// --version (1 when they cannot be written), usage_status after a usage
// error. It also sets SIGXFSZ aside, so that a write past a file-size
// limit fails with EFBIG, to be reported, instead of killing the tool.
int parse_options(const ToolCommandLine& tool, int argc, char** argv, const option* own, const char* own_short,
                  const std::function<int(int, const char*)>& on_option);

// Checks the number of operands left after parse_options: at least the
// names given (each missing one is named), at most max_count (-1: any
// number). Returns -1 when they fit, else usage_status after one line.
int check_operands(const ToolCommandLine& tool, int argc, char** argv, std::initializer_list<const char*> names,
                   int max_count);

// A whole decimal number in [min, max] (no sign for the unsigned case, no
// trailing characters). Returns -1 with `value` set, else usage_status after
// a line that names the option and the range.
int parse_integer(const ToolCommandLine& tool, const char* what, const char* text, long min, long max, long& value);

// A finite decimal number above `min` (or at least `min` when
// `min_included`) and at most `max`; the same results as parse_integer.
int parse_number(const ToolCommandLine& tool, const char* what, const char* text, double min, bool min_included,
                 double max, double& value);
