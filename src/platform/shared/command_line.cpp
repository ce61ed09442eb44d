#include "platform/shared/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

#include "platform/shared/terminal_colours.h"
#include "version.h"

namespace {

enum LongOnly { colours_option = 256, fps_option, wav_option, export_xm_option, cast_option, png_option,
                frames_option, force_option };

constexpr option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"no-sound", no_argument, nullptr, 'n'},
    {"colors", required_argument, nullptr, colours_option},
    {"fps", required_argument, nullptr, fps_option},
    {"wav", required_argument, nullptr, wav_option},
    {"export-xm", required_argument, nullptr, export_xm_option},
    {"cast", required_argument, nullptr, cast_option},
    {"png", required_argument, nullptr, png_option},
    {"frames", required_argument, nullptr, frames_option},
    {"force", no_argument, nullptr, force_option},
    {nullptr, 0, nullptr, 0},
};

CommandLine error(const std::string& what) {
  CommandLine line;
  line.action = CommandLine::Action::error;
  line.message = "qelv4: " + what + "; try --help";
  return line;
}

// The option as the user typed it, without an attached "=value".
std::string typed_option(const char* word) {
  std::string text = word ? word : "";
  const size_t equals = text.find('=');
  if (text.rfind("--", 0) == 0 && equals != std::string::npos) text.resize(equals);
  return text;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Why getopt refused a word that starts with "--": a name several options
// begin with, or a value given to an option that takes none. Empty when it
// is neither (an unknown name).
std::string long_option_fault(const std::string& word) {
  const std::string typed = typed_option(word.c_str());
  const std::string name = typed.substr(2);
  std::vector<const option*> matches;
  for (const option* o = long_options; o->name != nullptr; ++o) {
    if (name == o->name) {
      matches.assign(1, o);
      break;
    }
    if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) matches.push_back(o);
  }
  if (matches.size() > 1) {
    std::string names;
    for (const option* o : matches) names += (names.empty() ? "--" : ", --") + std::string(o->name);
    return "option " + quoted(typed) + " is ambiguous (" + names + ")";
  }
  if (matches.size() == 1 && matches[0]->has_arg == no_argument && word.find('=') != std::string::npos)
    return "option " + quoted(std::string("--") + matches[0]->name) + " takes no value";
  return {};
}

bool parse_int(const char* text, int low, int high, int& out) {
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

bool parse_seconds(const char* text, double& out) {
  if (*text == '\0') return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (*end != '\0' || !std::isfinite(value) || value < 0 || value > 24 * 3600.0) return false;
  out = value;
  return true;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  opterr = 0;   // the messages are ours, in one line
  optind = 0;   // 0, not 1: makes glibc forget the state of an earlier parse
  bool help = false, version = false;
  std::vector<int> given;  // options that take one value, as they come
  for (;;) {
    const int previous = optind ? optind : 1;
    // getopt takes some abbreviations that fit several options for the
    // first of them: those are refused before it sees them.
    if (previous < argc && std::strncmp(argv[previous], "--", 2) == 0 && argv[previous][2] != '\0') {
      const std::string fault = long_option_fault(argv[previous]);
      if (fault.find("ambiguous") != std::string::npos) return error(fault);
    }
    const int c = getopt_long(argc, argv, "+:hVn", long_options, nullptr);
    if (c == -1) break;
    const char* word = argv[previous < argc ? previous : argc - 1];
    // A second value for an option that keeps one would silently replace the
    // first: a recording lost, or a setting the user did not see go.
    const bool single_valued = c == colours_option || c == fps_option || c == wav_option ||
                               c == export_xm_option || c == cast_option || c == frames_option;
    if (single_valued) {
      for (int earlier : given)
        if (earlier == c) return error("option " + quoted(typed_option(word)) + " is given twice");
      given.push_back(c);
    }
    switch (c) {
      case 'h': help = true; break;
      case 'V': version = true; break;
      case 'n': line.no_sound = true; break;
      case colours_option:
        if (colour_mode_named(optarg) == nullptr)
          return error("--colors: " + quoted(optarg) + " is not " + colour_mode_names);
        line.colours = optarg;
        break;
      case fps_option:
        if (!parse_int(optarg, 0, max_frames_per_second, line.frames_per_second))
          return error("--fps: " + quoted(optarg) + " is not a whole number from 0 to " +
                       std::to_string(max_frames_per_second));
        break;
      case wav_option: line.wav_path = optarg; break;
      case export_xm_option: line.export_xm_path = optarg; break;
      case cast_option: line.cast_path = optarg; break;
      case png_option: {
        double seconds = 0;
        if (!parse_seconds(optarg, seconds))
          return error("--png: " + quoted(optarg) + " is not a time in seconds");
        // The second value of --png TIME FILE.
        if (optind >= argc) return error("--png needs a time and a file");
        line.pictures.push_back({seconds, argv[optind++]});
        break;
      }
      case frames_option:
        // "-" is standard output elsewhere; a folder cannot be a stream.
        if (std::strcmp(optarg, "-") == 0)
          return error("--frames: '-' is not a folder here (write ./- for a folder of that name)");
        line.frames_dir = optarg;
        break;
      case force_option: line.force = true; break;
      case ':': return error("option " + quoted(typed_option(word)) + " needs a value");
      default:
        if (std::strncmp(word, "--", 2) == 0) {
          const std::string fault = long_option_fault(word);
          if (!fault.empty()) return error(fault);
        }
        // A short option inside a group ("-nx") is named alone.
        if (optopt > 0 && optopt < 128) return error("unknown option " + quoted(std::string("-") + char(optopt)));
        return error("unknown option " + quoted(typed_option(word)));
    }
    if ((c == wav_option || c == export_xm_option || c == cast_option || c == frames_option) &&
        *optarg == '\0')
      return error("option " + quoted(typed_option(word)) + " needs a file name");
    if (c == png_option && line.pictures.back().path.empty()) return error("--png needs a file name");
  }
  if (optind < argc) return error("unexpected argument " + quoted(argv[optind]));

  if (help) {
    line.action = CommandLine::Action::help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::version;
    return line;
  }

  // Whether two outputs name one file is a question for the file system
  // (links, "./x" for "x"): the offline run asks it before writing.
  const bool offline = !line.wav_path.empty() || !line.export_xm_path.empty() || !line.cast_path.empty() ||
                       !line.pictures.empty() || !line.frames_dir.empty();
  if (offline) {
    // A recording is made frame by frame on a virtual clock: "as fast as
    // possible" has no meaning there.
    if (line.frames_per_second == 0) return error("--fps 0 (unlimited) is for the live show only");
    line.action = CommandLine::Action::offline;
  }
  return line;
}

std::string usage_text() {
  return "Usage: qelv4 [OPTION]...\n"
         "The QELV4 invitation: a real-time show in the text terminal, with its music.\n"
         "Any key ends it.\n"
         "\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "  -n, --no-sound       run in silence, paced by the clock, even with a sound device\n"
         "      --colors MODE    colours sent to the terminal: truecolor, 256 or 16\n"
         "                       (default: QELV4_COLORS, then what the terminal says of itself;\n"
         "                       --cast records 16 colours and its palette unless told)\n"
         "      --fps N          frames a second (live default 60, 0 = as many as possible;\n"
         "                       recordings: default 30, at least 1)\n"
         "\n"
         "Recording, without a terminal or a sound device (any number of these at once):\n"
         "      --wav FILE       the soundtrack, 44100 Hz 16-bit stereo WAV\n"
         "      --export-xm FILE the music as an XM module with its synthesised samples\n"
         "      --cast FILE      the show as an asciicast v2 recording (asciinema play FILE);\n"
         "                       gzip-compressed when FILE ends in .gz\n"
         "      --png TIME FILE  the picture at TIME seconds as a 640x600 PNG (may be repeated)\n"
         "      --frames DIR     every frame as DIR/frame-NNNNN.png, for making a video\n"
         "      --force          let --frames replace the frames already in DIR\n"
         "\n"
         "Environment: QELV4_COLORS (as --colors), COLORTERM, TERM.\n"
         "Exit status: 0 when done, 1 on a failure (no terminal, a file not written),\n"
         "2 on a bad command line, 128 + N after signal N (Ctrl-C: 130).\n";
}

std::string version_text() {
  std::string text = std::string("qelv4 ") + qelv4_version;
  if (*qelv4_commit != '\0') text += std::string(" (commit ") + qelv4_commit + ")";
  return text + "\n";
}
