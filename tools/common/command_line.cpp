#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "version.h"

namespace {

constexpr int help_option = 'h';
constexpr int version_option = 'V';

int print_help(const ToolCommandLine& tool) {
  std::fputs(tool.help, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int print_version(const ToolCommandLine& tool) {
  if (qelv4_commit[0] != '\0') {
    std::printf("%s (qelv4) %s, commit %s\n", tool.name, qelv4_version, qelv4_commit);
  } else {
    std::printf("%s (qelv4) %s\n", tool.name, qelv4_version);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// "--name" of "--name=value".
std::string long_name(const char* argument) {
  const char* equals = std::strchr(argument, '=');
  return equals ? std::string(argument, equals) : std::string(argument);
}

// The option a long name given on the command line stands for: the one it
// names whole, or the only one it begins. Null when none; `candidates`
// lists them when it begins several.
const option* find_long(const std::vector<option>& options, const std::string& bare, std::string& candidates) {
  const option* found = nullptr;
  int matches = 0;
  for (const option& o : options) {
    if (o.name == nullptr) break;
    if (bare == o.name) return &o;
    if (!bare.empty() && std::strncmp(o.name, bare.c_str(), bare.size()) == 0) {
      candidates += std::string(matches++ ? ", --" : "--") + o.name;
      found = &o;
    }
  }
  return matches == 1 ? found : nullptr;
}

// getopt_long has refused argv's option (it returned '?' or ':'); names it.
// getopt keeps no record of which kind of refusal it was, so it is found
// again: a short letter getopt does not know comes back in optopt; a long
// option (unknown, ambiguous, or given a value it does not take) is the
// argument getopt just stepped over. An abbreviation is named by the option
// it stands for.
int refused_option(const ToolCommandLine& tool, int result, char** argv, const std::vector<option>& options,
                   const std::string& short_options) {
  const bool short_letter = optopt > 0 && optopt < 256 && optopt != ':';
  const bool known_letter = short_letter && short_options.find(static_cast<char>(optopt)) != std::string::npos;
  const char* argument = optind >= 1 ? argv[optind - 1] : "";
  const bool long_form = std::strncmp(argument, "--", 2) == 0 && (!short_letter || known_letter);
  const char letter[3] = {'-', static_cast<char>(optopt), '\0'};
  if (!long_form) {
    return usage_error(tool, result == ':' ? "option %s needs a value" : "unknown option %s", quoted(letter).c_str());
  }
  const std::string name = long_name(argument);
  std::string candidates;
  const option* found = find_long(options, name.substr(2), candidates);
  if (found != nullptr) {
    const std::string whole = std::string("--") + found->name;
    if (result == ':') return usage_error(tool, "option %s needs a value", quoted(whole.c_str()).c_str());
    if (found->has_arg == no_argument && name.size() < std::strlen(argument)) {
      return usage_error(tool, "option %s takes no value", quoted(whole.c_str()).c_str());
    }
  }
  if (!candidates.empty() && found == nullptr) {
    return usage_error(tool, "option %s is ambiguous (%s)", quoted(name.c_str()).c_str(), candidates.c_str());
  }
  return usage_error(tool, "unknown option %s", quoted(name.c_str()).c_str());
}

}  // namespace

std::string quoted(const char* text) {
  std::string out = "'";
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  return out + "'";
}

int usage_error(const ToolCommandLine& tool, const char* format, ...) {
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "%s: %s; try '%s --help'\n", tool.name, message, tool.name);
  return usage_status;
}

int parse_options(const ToolCommandLine& tool, int argc, char** argv, const option* own, const char* own_short,
                  const std::function<int(int, const char*)>& on_option) {
  std::vector<option> options = {{"help", no_argument, nullptr, help_option},
                                 {"version", no_argument, nullptr, version_option}};
  for (const option* o = own; o->name != nullptr; ++o) options.push_back(*o);
  options.push_back({});
  // The leading ':' makes a missing value come back as ':' rather than '?';
  // opterr = 0 keeps getopt's own two-line messages away.
  const std::string short_options = std::string(":hV") + own_short;
  opterr = 0;
  optind = 1;
  // Past a file-size limit (ulimit -f) a write should fail with EFBIG, which
  // the tool reports and cleans up after, rather than kill the tool and
  // leave a half-written file.
#ifdef SIGXFSZ  // no file-size limit signal on Windows
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  int c;
  while ((c = getopt_long(argc, argv, short_options.c_str(), options.data(), nullptr)) != -1) {
    if (c == '?' || c == ':') return refused_option(tool, c, argv, options, short_options);
    if (c == help_option) return print_help(tool);
    if (c == version_option) return print_version(tool);
    const int status = on_option(c, optarg);
    if (status >= 0) return status;
  }
  return -1;
}

int check_operands(const ToolCommandLine& tool, int argc, char** argv, std::initializer_list<const char*> names,
                   int max_count) {
  const int given = argc - optind;
  const int wanted = static_cast<int>(names.size());
  if (given < wanted) {
    std::string missing;
    for (int i = given; i < wanted; ++i) {
      if (i > given) missing += i + 1 == wanted ? " and " : ", ";
      missing += names.begin()[i];
    }
    return usage_error(tool, "missing %s", missing.c_str());
  }
  if (max_count >= 0 && given > max_count) {
    return usage_error(tool, "unexpected argument %s", quoted(argv[optind + max_count]).c_str());
  }
  return -1;
}

int parse_integer(const ToolCommandLine& tool, const char* what, const char* text, long min, long max, long& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  // strtol would skip leading blanks and take "+"; a number on the command
  // line is digits only (with a '-' where negative values are allowed).
  const bool digits = text[0] != '\0' && (text[0] == '-' ? min < 0 : text[0] >= '0' && text[0] <= '9');
  if (!digits || end == text || *end != '\0' || errno == ERANGE || parsed < min || parsed > max) {
    return usage_error(tool, "%s wants a whole number from %ld to %ld, not %s", what, min, max, quoted(text).c_str());
  }
  value = parsed;
  return -1;
}

int parse_number(const ToolCommandLine& tool, const char* what, const char* text, double min, bool min_included,
                 double max, double& value) {
  char* end = nullptr;
  const double parsed = std::strtod(text, &end);
  const bool starts_well = text[0] == '-' || text[0] == '.' || (text[0] >= '0' && text[0] <= '9');
  const bool in_range = std::isfinite(parsed) && (min_included ? parsed >= min : parsed > min) && parsed <= max;
  if (!starts_well || end == text || *end != '\0' || !in_range) {
    return usage_error(tool, "%s wants a number %s %g and at most %g, not %s", what,
                       min_included ? "of at least" : "above", min, max, quoted(text).c_str());
  }
  value = parsed;
  return -1;
}
