// The program's options: what each one sets, every bad value refused with a
// one-line message naming it, and the exit codes users see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/shared/command_line.h"
#include "support/program_run.h"
#include "version.h"

namespace {

// Cases either call parse in process and check the returned CommandLine, or start the real program
// with run_show and check its streams and exit status. The arguments come by value because argv
// needs writable strings; the closing null pointer is left out of the count, as for main. Those
// strings die when parse returns, so the text a CommandLine hands back has to be its own and must
// not point into argv.
CommandLine parse(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("qelv4")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(argv.size()) - 1, argv.data());
}

using Action = CommandLine::Action;

// Defaults are pinned next to the options: no arguments means the live show, and a frame rate of
// -1 means none was asked for, which keeps 0 free as a real value.
TEST(CommandLine, EachOptionSetsWhatItNames) {
  EXPECT_EQ(parse({}).action, Action::show);
  EXPECT_EQ(parse({"-h"}).action, Action::help);
  EXPECT_EQ(parse({"--help"}).action, Action::help);
  EXPECT_EQ(parse({"-V"}).action, Action::version);
  EXPECT_EQ(parse({"--version"}).action, Action::version);
  // Help wins over everything else that is well formed, as with the peers.
  EXPECT_EQ(parse({"--wav", "a.wav", "--help"}).action, Action::help);

  // One call mixes a short option, a value as its own argument and a value after an equals sign,
  // so each form must leave the next argument in place.
  const CommandLine live = parse({"-n", "--colors", "256", "--fps=0"});
  EXPECT_EQ(live.action, Action::show);
  EXPECT_TRUE(live.no_sound);
  EXPECT_EQ(live.colours, "256");
  EXPECT_EQ(live.frames_per_second, 0);
  EXPECT_EQ(parse({"--no-sound"}).no_sound, true);
  EXPECT_EQ(parse({}).frames_per_second, -1);
  EXPECT_EQ(parse({"--colors=truecolor"}).colours, "truecolor");
  // 1000 is the highest rate accepted; the table of bad values below refuses 1001.
  EXPECT_EQ(parse({"--colors", "16", "--fps", "1000"}).frames_per_second, 1000);

  // --png takes two arguments, seconds and then a path, so the parser has to step over one more
  // than usual. Placing other options after each --png shows that it resumes at the right
  // argument.
  const CommandLine offline = parse({"--wav", "s.wav", "--export-xm", "s.xm", "--cast", "s.cast", "--png",
                                     "12.5", "p.png", "--frames", "dir", "--fps", "25", "--png", "3", "q.png",
                                     "--force"});
  EXPECT_EQ(offline.action, Action::offline);
  EXPECT_EQ(offline.wav_path, "s.wav");
  EXPECT_EQ(offline.export_xm_path, "s.xm");
  EXPECT_EQ(offline.cast_path, "s.cast");
  // Several pictures, each with its time, in the order given.
  ASSERT_EQ(offline.pictures.size(), 2u);
  EXPECT_EQ(offline.pictures[0].path, "p.png");
  EXPECT_DOUBLE_EQ(offline.pictures[0].seconds, 12.5);
  EXPECT_EQ(offline.pictures[1].path, "q.png");
  EXPECT_DOUBLE_EQ(offline.pictures[1].seconds, 3);
  EXPECT_EQ(offline.frames_dir, "dir");
  EXPECT_TRUE(offline.force);
  EXPECT_FALSE(parse({"--frames", "dir"}).force);
  // "./-" is how a folder named "-" is asked for.
  EXPECT_EQ(parse({"--frames", "./-"}).frames_dir, "./-");
  EXPECT_EQ(offline.frames_per_second, 25);
  // Time 0 is a valid picture, and a single output option is enough to turn the show into an
  // offline run.
  EXPECT_EQ(parse({"--png", "0", "p.png"}).action, Action::offline);
  // A lone dash is accepted as the path here, whereas --frames refuses it.
  EXPECT_EQ(parse({"--export-xm", "-"}).export_xm_path, "-");
}

TEST(CommandLine, BadOptionsAndValuesAreOneLineNamingThem) {
  struct Case {
    std::vector<std::string> args;
    // Matched as a substring, so an entry may pin the name alone or more of the wording.
    std::string named;  // must appear in the message
  };
  // In a bundle such as -nx only the unknown letter is named, and --bogus=1 is named without its
  // value.
  const Case cases[] = {
      {{"--bogus"}, "'--bogus'"},
      {{"--bogus=1"}, "'--bogus'"},
      {{"-x"}, "'-x'"},
      {{"-nx"}, "'-x'"},
      {{"--colors"}, "'--colors'"},
      {{"--colors", "8"}, "'8'"},
      {{"--colors", ""}, "''"},
      {{"--fps"}, "'--fps'"},
      {{"--fps", "-1"}, "'-1'"},
      {{"--fps", "1001"}, "'1001'"},
      {{"--fps", "30x"}, "'30x'"},
      {{"--fps", ""}, "''"},
      {{"--fps", "99999999999999999999"}, "'99999999999999999999'"},
      {{"--wav"}, "'--wav'"},
      {{"--wav", ""}, "'--wav'"},
      {{"--cast="}, "'--cast'"},
      {{"--png", "3"}, "--png"},
      {{"--png", "x", "p.png"}, "'x'"},
      {{"--png", "-1", "p.png"}, "'-1'"},
      {{"--png", "nan", "p.png"}, "'nan'"},
      {{"--png", "inf", "p.png"}, "'inf'"},
      {{"--png", "3", ""}, "--png"},
      {{"show"}, "'show'"},
      {{"-n", "extra"}, "'extra'"},
      // A second value would replace the first without a word.
      {{"--wav", "a", "--wav", "b"}, "'--wav' is given twice"},
      {{"--cast=a", "--cast", "b"}, "'--cast' is given twice"},
      {{"--fps", "2", "--fps=3"}, "'--fps' is given twice"},
      {{"--colors", "16", "--colors", "16"}, "'--colors' is given twice"},
      {{"--frames", "a", "--frames", "b"}, "'--frames' is given twice"},
      {{"--export-xm", "a", "--export", "b"}, "'--export' is given twice"},
      // An abbreviation of several options names them; a value for an
      // option that takes none says so, named in full.
      {{"--f", "30"}, "'--f' is ambiguous (--fps, --frames, --force)"},
      {{"--f=30"}, "'--f' is ambiguous"},
      {{"--fo=yes"}, "'--force' takes no value"},
      {{"--version=1"}, "'--version' takes no value"},
      {{"--no-s=yes"}, "'--no-sound' takes no value"},
      {{"--help=x"}, "'--help' takes no value"},
      // No folder is a stream.
      {{"--frames", "-"}, "'-' is not a folder"},
      {{"--wav", "a.wav", "--fps", "0"}, "--fps 0"},
      // A bad option is reported even next to --help.
      {{"--help", "--bogus"}, "'--bogus'"},
  };
  // Brackets keep empty arguments visible in a failure: --fps with an empty value prints as
  // [--fps][].
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    const CommandLine line = parse(c.args);
    // Stops the test at once, since the checks below read a message that only an error has to
    // carry.
    ASSERT_EQ(line.action, Action::error) << joined;
    EXPECT_NE(line.message.find(c.named), std::string::npos) << joined << ": " << line.message;
    EXPECT_EQ(line.message.find('\n'), std::string::npos) << joined;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(line.message.rfind("qelv4: ", 0), 0u) << line.message;
    EXPECT_NE(line.message.find("try --help"), std::string::npos) << line.message;
  }
}

TEST(CommandLine, ParsesAgainFromAFreshState) {
  // getopt keeps state between calls; a stale index would skip options.
  EXPECT_EQ(parse({"--wav", "a", "--bogus"}).action, Action::error);
  EXPECT_EQ(parse({"-n"}).no_sound, true);
  // The error falls inside a bundle of short options, after -n was taken. The next parse must
  // start at its own first argument and not at the rest of this bundle.
  EXPECT_EQ(parse({"-nx"}).action, Action::error);
  EXPECT_EQ(parse({"-V"}).action, Action::version);
}

TEST(CommandLine, ProgramAnswersWithTheConventionalStreamsAndCodes) {
  const ProgramRun help = run_show({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage_text());
  EXPECT_EQ(help.err, "");
  for (const char* option : {"--no-sound", "--colors", "--fps", "--wav", "--export-xm", "--cast", "--png",
                             "--frames", "--force"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  const ProgramRun version = run_show({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind(std::string("qelv4 ") + qelv4_version, 0), 0u) << version.out;
  // An empty commit would be found in any text and prove nothing, so the check runs only when
  // there is one.
  if (*qelv4_commit) {
    EXPECT_NE(version.out.find(qelv4_commit), std::string::npos);
  }

  // A usage error exits with 2, leaves standard output empty and adds the newline that the parsed
  // message itself does not contain.
  const ProgramRun bogus = run_show({"--bogus"});
  EXPECT_EQ(bogus.status, 2);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err, "qelv4: unknown option '--bogus'; try --help\n");

  const ProgramRun bad_value = run_show({"--fps", "fast"});
  EXPECT_EQ(bad_value.status, 2);
  // The first newline is also the last character, so the message is a single line.
  EXPECT_EQ(bad_value.err.find('\n'), bad_value.err.size() - 1);

  // Help that cannot be written is not a success.
  const ProgramRun full = run_show({"--help"}, [] { dup2(open("/dev/full", O_WRONLY), 1); });
  // Every write to /dev/full fails for lack of space, so the program has to notice that its output
  // was lost. Status 1 keeps this apart from the 2 of a bad command line.
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("standard output"), std::string::npos);
}

}  // namespace
