// `cmake --install` into a fresh prefix: the show, xm2wav and their manual
// pages, nothing else; the pages carry the build's version, the sections a
// reader looks for and every option the program's --help lists, and format
// without a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// The install runs once for the whole suite, and the tests share its prefix and result. They
// should only read the prefix, since a file added by one would show up in the file list of
// another.
class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TemporaryFolder>("qelv4-install");
    // A failed ASSERT returns from the setup at once, so cmake is never run with an empty prefix.
    ASSERT_FALSE(folder_->path().empty());
    prefix_ = folder_->path();
    install_ = run_command({QELV4_CMAKE_COMMAND, "--install", QELV4_BINARY_DIR, "--prefix", prefix_});
  }
  // Releases the folder when the suite ends instead of at program exit. prefix_ is a separate
  // string and does not keep the folder alive.
  static void TearDownTestSuite() { folder_.reset(); }

  static bool have(const char* program) {
    // "command -v" is built into the shell, hence std::system. The name goes in unquoted, so it
    // must be a plain word such as "groff".
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
  }

  static std::unique_ptr<TemporaryFolder> folder_;
  static std::string prefix_;
  static ProgramRun install_;
};

std::unique_ptr<TemporaryFolder> InstallTest::folder_;
std::string InstallTest::prefix_;
ProgramRun InstallTest::install_;

struct Page {
  const char* program;
  const char* page;
};
// The "--name" words of a help text.
std::set<std::string> long_options(const std::string& text) {
  std::set<std::string> found;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    // A bare "--" has no letters after it and is left out.
    if (end > at + 2) found.insert(text.substr(at, end - at));
    // The loop adds 2 again, so the search resumes exactly at end. In "--help, --version" the
    // first word ends at 6, at becomes 4 and the next find starts at 6.
    at = end - 2;
  }
  return found;
}

const Page pages[] = {{"qelv4", "share/man/man6/qelv4.6"}, {"xm2wav", "share/man/man1/xm2wav.1"}};

TEST_F(InstallTest, InstallsTheShowXm2wavAndTheirPagesOnly) {
  ASSERT_EQ(install_.status, 0) << install_.out << install_.err;
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix_).string());
  }
  // Comparing whole sets fails on an extra file as well as on a missing one, so a newly installed
  // file has to be added here.
  EXPECT_EQ(files, (std::set<std::string>{"bin/qelv4", "bin/xm2wav", "share/man/man1/xm2wav.1",
                                          "share/man/man6/qelv4.6"}));
  for (const char* program : {"bin/qelv4", "bin/xm2wav"}) {
    EXPECT_EQ(access((prefix_ + "/" + program).c_str(), X_OK), 0) << program;
  }
  const ProgramRun version = run_command({prefix_ + "/bin/xm2wav", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind(std::string("xm2wav (qelv4) ") + QELV4_PROJECT_VERSION, 0), 0u) << version.out;
}

TEST_F(InstallTest, PagesHaveTheVersionTheSectionsAndEveryOption) {
  // Repeated in each test, because a failed assertion in one does not stop the others from
  // running.
  ASSERT_EQ(install_.status, 0);
  for (const Page& p : pages) {
    const std::string text = read_text(prefix_ + "/" + p.page);
    ASSERT_FALSE(text.empty()) << p.page;
    // The closing quote keeps a longer version that merely begins with this one from matching.
    EXPECT_NE(text.find(std::string("\"qelv4 ") + QELV4_PROJECT_VERSION + "\""), std::string::npos)
        << p.page << " is not marked with the build's version";
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "FILES",
                                "EXAMPLES"}) {
      EXPECT_NE(text.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << p.page << ": " << section;
    }
    // Every long option of the program's help is in its page. A program
    // without a --help that works (stdout here is no terminal) has nothing
    // to compare.
    const ProgramRun help = run_command({prefix_ + "/bin/" + p.program, "--help"});
    if (help.status != 0) continue;
    for (const std::string& option : long_options(help.out)) {
      std::string roff;
      // The pages must write each hyphen as \-, so "--export-xm" is looked for as
      // "\-\-export\-xm".
      for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(text.find(roff), std::string::npos) << p.page << " lacks " << option;
    }
  }
}

TEST_F(InstallTest, PagesFormatWithoutWarnings) {
  ASSERT_EQ(install_.status, 0);
  if (!have("groff") || !have("man")) GTEST_SKIP() << "groff or man is not installed";
  // Fixes the width man formats to, so that line breaking does not depend on the terminal the test
  // runs in.
  setenv("MANWIDTH", "80", 1);
  for (const Page& p : pages) {
    const std::string page = prefix_ + "/" + p.page;
    // With "sh -c" the first argument after the command becomes $0, so the quoted path survives
    // spaces. -ww turns on all warnings and -z suppresses the formatted output.
    const ProgramRun checked = run_command({"/bin/sh", "-c", "groff -man -ww -z \"$0\"", page});
    EXPECT_EQ(checked.status, 0) << p.page;
    // groff can warn and still exit with 0, so the error stream has to be empty too.
    EXPECT_EQ(checked.err, "") << p.page;
    const ProgramRun shown = run_command({"/bin/sh", "-c", "man -l \"$0\"", page});
    EXPECT_EQ(shown.status, 0) << p.page << shown.err;
    EXPECT_EQ(shown.err, "") << p.page;
    EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos) << p.page;
  }
}

}  // namespace
