// The program's command line, read into a plain structure: what to do, with
// which settings. Parsing prints nothing and exits nothing; main acts on the
// result, so every option and every bad value can be checked from a table.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  enum class Action {
    show,     // the show in the terminal
    offline,  // at least one file output; no terminal, no sound device
    help,     // usage on standard output, exit 0
    version,  // name and version on standard output, exit 0
    error,    // `message` on standard error, exit 2
  };
  Action action = Action::show;
  std::string message;  // Action::error: the one line to print (no newline)

  bool no_sound = false;
  std::string colours;          // "truecolor", "256", "16"; empty: not given
  int frames_per_second = -1;   // -1: not given; 0: unlimited (live show only)

  std::string wav_path;
  std::string export_xm_path;
  std::string cast_path;
  struct Picture {
    double seconds = 0;
    std::string path;
  };
  std::vector<Picture> pictures;  // --png TIME FILE, as many as given
  std::string frames_dir;
  bool force = false;  // --force: frames replace those of an earlier run
};

// Reads argv (argv[0] is the program's name). Uses getopt_long, resetting
// its state, so it may be called more than once.
CommandLine parse_command_line(int argc, char** argv);

// The --help text and the --version line, each ending in a newline.
std::string usage_text();
std::string version_text();

// The pace of recordings when --fps is not given.
constexpr int recording_frames_per_second = 30;
// The largest --fps: the clock counts milliseconds.
constexpr int max_frames_per_second = 1000;
