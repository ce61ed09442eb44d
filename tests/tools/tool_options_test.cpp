// The tools' shared command-line conventions, run as a user would: --help
// and --version on standard output with status 0, every usage error one
// line on standard error that names what was wrong and points at --help,
// status 2; failures while working status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/program_run.h"

namespace {

const char* const tools[] = {"xm2wav", "snapshot", "font_sheet", "render_instruments", "song_report"};

// Accepts a line such as "xm2wav: unexpected argument 'c'; try 'xm2wav --help'": the tool's name
// in front, the hint at the end and the named text somewhere in it. The tool is given by its bare
// name, not by the path it was started with.
void expect_usage_error(const std::string& tool, const ProgramRun& run, const std::string& named,
                        const std::string& what) {
  EXPECT_EQ(run.status, 2) << what;
  EXPECT_EQ(run.out, "") << what;
  const std::string tail = "; try '" + tool + " --help'\n";
  // Guards the substr below, whose start would wrap around if the message were shorter than the
  // tail. The ASSERT leaves only this helper, so the caller goes on with its next case.
  ASSERT_GE(run.err.size(), tail.size()) << what;
  EXPECT_EQ(run.err.rfind(tool + ": ", 0), 0u) << what << ": " << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << what << ": " << run.err;
  // The first newline must also be the last character, which is what makes the message a single
  // line.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": " << run.err;
  EXPECT_NE(run.err.find(named), std::string::npos) << what << ": " << run.err;
}

TEST(ToolOptions, EveryToolAnswersHelpVersionAndRefusesUnknownOptions) {
  for (const std::string tool : tools) {
    const std::string path = tool_path(tool);
    // "--he" checks that an unambiguous beginning of a long option is accepted.
    for (const char* help : {"--help", "-h", "--he"}) {
      const ProgramRun run = run_command({path, help});
      EXPECT_EQ(run.status, 0) << tool << " " << help;
      // rfind with position 0 can match only at the start, so this is a test for a prefix.
      EXPECT_EQ(run.out.rfind("usage: " + tool + " ", 0), 0u) << tool << " " << help << ": " << run.out;
      EXPECT_EQ(run.err, "") << tool << " " << help;
    }
    for (const char* version : {"--version", "-V"}) {
      const ProgramRun run = run_command({path, version});
      EXPECT_EQ(run.status, 0) << tool << " " << version;
      const std::string line = tool + " (qelv4) " + QELV4_PROJECT_VERSION;
      EXPECT_EQ(run.out.rfind(line, 0), 0u) << run.out;
      // Together with the prefix check this allows more text after the version, but no second
      // line.
      EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    }
    // --help wins wherever it stands, even after a bad operand.
    EXPECT_EQ(run_command({path, "a", "b", "c", "d", "--help"}).status, 0) << tool;
    expect_usage_error(tool, run_command({path, "--bogus"}), "'--bogus'", tool + " --bogus");
    expect_usage_error(tool, run_command({path, "-Q", "x"}), "'-Q'", tool + " -Q");
    expect_usage_error(tool, run_command({path, "--help=yes"}), "'--help' takes no value", tool + " --help=yes");
    // Every tool listed needs at least one argument; one that could run without any would fail
    // here.
    expect_usage_error(tool, run_command({path}), "missing", tool + " without arguments");
  }
}

TEST(ToolOptions, BadValuesAndOperandsAreNamed) {
  // Here args leaves out the program, and named is text the message must contain. Several values
  // are ones the C number parsers would take: "nan", " 5" with its leading blank, "+5", the "5" of
  // "5s", and "1e999", which overflows to infinity. An abbreviated option is reported by its full
  // name, so "--exp" yields '--export-xm'.
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {"xm2wav", {"in.xm"}, "missing OUT.wav"},
      {"xm2wav", {"a.xm", "b.wav", "c"}, "unexpected argument 'c'"},
      {"xm2wav", {"--seconds"}, "'--seconds' needs a value"},
      {"xm2wav", {"-s"}, "'-s' needs a value"},
      {"xm2wav", {"--seconds", "0", "a", "b"}, "'0'"},
      {"xm2wav", {"--seconds=1201", "a", "b"}, "'1201'"},
      {"xm2wav", {"--seconds", "nan", "a", "b"}, "'nan'"},
      {"xm2wav", {"--seconds", "1e999", "a", "b"}, "'1e999'"},
      {"xm2wav", {"--seconds", " 5", "a", "b"}, "' 5'"},
      {"xm2wav", {"--seconds", "5s", "a", "b"}, "'5s'"},
      // A control byte in what is named is shown as '?', so the message
      // stays one line.
      {"xm2wav", {"--bo\ngus"}, "'--bo?gus'"},
      {"snapshot", {"nope", "0", "out"}, "unknown effect 'nope'"},
      {"snapshot", {"koch", "12x", "out"}, "'12x'"},
      {"snapshot", {"koch", "3600001", "out"}, "'3600001'"},
      {"snapshot", {"koch", "+5", "out"}, "'+5'"},
      {"snapshot", {"koch", "0"}, "missing OUT_PREFIX"},
      {"font_sheet", {"out.png", "0"}, "'0'"},
      {"font_sheet", {"out.png", "17"}, "'17'"},
      {"font_sheet", {"out.png", "4", "extra"}, "unexpected argument 'extra'"},
      {"render_instruments", {"a", "b"}, "unexpected argument 'b'"},
      // The report once ignored whatever followed its file name.
      {"song_report", {"x.wav", "--bogus"}, "'--bogus'"},
      {"song_report", {"--s"}, "ambiguous"},
      {"song_report", {"--export-xm"}, "'--export-xm' needs a value"},
      {"song_report", {"--exp"}, "'--export-xm' needs a value"},
      {"song_report", {"--so=1", "x.wav"}, "'--solo' takes no value"},
      {"song_report", {"--solo", "--samples"}, "--solo"},
      {"song_report", {"--samples", "--export-xm", "x.xm"}, "--samples"},
      {"song_report", {"--samples", "x.wav"}, "unexpected argument 'x.wav'"},
  };
  for (const Case& c : cases) {
    // The program is started by its path, while the message is expected to use the bare name from
    // the case.
    std::vector<std::string> args = {tool_path(c.tool)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string what = c.tool;
    for (const std::string& a : c.args) what += " " + a;
    expect_usage_error(c.tool, run_command(args), c.named, what);
  }
}

TEST(ToolOptions, FailuresWhileWorkingAreStatusOne) {
  // Unlike the cases above, args starts with the program's path here. It needs at least two
  // entries, since the failure message prints args[1]. A null out_path leaves standard output
  // captured as usual.
  struct Case {
    std::vector<std::string> args;
    const char* out_path;
  } cases[] = {
      {{tool_path("font_sheet"), "/nonexistent/sheet.png"}, nullptr},
      {{tool_path("snapshot"), "background", "0", "/nonexistent/shot"}, nullptr},
      {{tool_path("render_instruments"), "/nonexistent"}, nullptr},
      // Help that cannot be written is not a success.
      {{tool_path("xm2wav"), "--help"}, "/dev/full"},
      {{tool_path("song_report"), "--version"}, "/dev/full"},
  };
  for (const Case& c : cases) {
    // Writes to /dev/full fail for lack of space. With buffered output that may surface only when
    // the buffer is flushed, so a tool has to check for it before it exits with 0.
    const ProgramRun run = run_command(c.args, {.in_child = {}, .out_path = c.out_path});
    // Status 1 keeps these apart from usage errors, which give 2: the command line is valid and
    // the work itself fails.
    EXPECT_EQ(run.status, 1) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
