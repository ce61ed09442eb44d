// The start-up questions to the terminal: which answers each kind of
// terminal gives, what the show then chooses, and the real exchange over a
// pseudo-terminal.
#include "platform/posix/terminal/terminal_ask.h"
#include "platform/shared/terminal_query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "../support/terminal_model.h"
#include "platform/posix/terminal/keyboard.h"

namespace {

// Terminals as they answer, by kind.
ModelAbilities silent() { return {}; }
ModelAbilities attributes_only() {
  ModelAbilities a;
  a.device_attributes = true;
  return a;
}
// xterm as shipped: keeps SGR state but reduces 24-bit colours to the
// palette, says colors=256, knows the alternate screen, not mode 2026.
ModelAbilities stock_xterm() {
  ModelAbilities a = attributes_only();
  a.sgr_state = a.capabilities = a.mode_reports = true;
  return a;
}
ModelAbilities direct_xterm() {
  ModelAbilities a = stock_xterm();
  a.direct_colour = true;
  return a;
}
// Answers only XTGETTCAP and DECRQM, with direct colour and mode 2026.
ModelAbilities modern() {
  ModelAbilities a = attributes_only();
  a.capabilities = a.mode_reports = a.direct_colour = a.synchronized_output = true;
  a.colours = 16777216;
  return a;
}
ModelAbilities with_palette(ModelAbilities a) {
  a.palette_reports = true;
  return a;
}
ModelAbilities reports_no_alternate_screen() {
  ModelAbilities a = attributes_only();
  a.mode_reports = true;
  a.alternate_screen_mode = false;
  return a;
}

struct Case {
  const char* name;
  ModelAbilities terminal;
  TerminalEnvironment environment;
  ColourMode colour;
  bool synchronized_output;
  bool alternate_screen;
};

TEST(TerminalQuery, AnswersOverrideGuessesAndTheUserOverridesAll) {
  using C = ColourMode;
  const Case cases[] = {
      // No answer at all: the guesses from TERM and COLORTERM.
      {"silent xterm", silent(), {"xterm"}, C::standard16, true, true},
      {"silent 256color", silent(), {"xterm-256color"}, C::palette256, true, true},
      {"silent COLORTERM", silent(), {"xterm", "truecolor"}, C::truecolor, true, true},
      {"no TERM", silent(), {}, C::standard16, true, true},
      // GNU screen answers DA1 only; it has no alternate screen, tmux does.
      {"screen", attributes_only(), {"screen"}, C::standard16, true, false},
      {"tmux", attributes_only(), {"screen", nullptr, "/tmp/tmux-0/default,1,0"}, C::standard16, true, true},
      {"tmux-256color", attributes_only(), {"tmux-256color", nullptr, "/tmp/t,1,0"}, C::palette256, true, true},
      // Answers.
      {"stock xterm", stock_xterm(), {"xterm"}, C::palette256, false, true},
      {"xterm with direct colour", direct_xterm(), {"xterm"}, C::truecolor, false, true},
      {"modern", modern(), {"xterm-256color"}, C::truecolor, true, true},
      {"says no alternate screen", reports_no_alternate_screen(), {"xterm"}, C::standard16, false, false},
      {"answer beats TERM=screen", stock_xterm(), {"screen"}, C::palette256, false, true},
      {"answer beats COLORTERM", stock_xterm(), {"xterm", "truecolor"}, C::palette256, false, true},
      // The user's choice, when it is one.
      // 16 colours by choice: set to the show's only where the palette can
      // be read and given back; elsewhere the nearest the terminal has.
      {"user 16, palette read", with_palette(direct_xterm()), {"xterm", nullptr, nullptr, "16"}, C::standard16,
       false, true},
      {"user 16, direct colour", direct_xterm(), {"xterm", nullptr, nullptr, "16"}, C::truecolor, false, true},
      {"user 16, silent 256color", silent(), {"xterm-256color", nullptr, nullptr, "16"}, C::palette256, true, true},
      {"user 16, silent xterm", silent(), {"xterm", nullptr, nullptr, "16"}, C::standard16, true, true},
      // The Linux console: no alternate screen unless it says otherwise.
      {"linux", attributes_only(), {"linux"}, C::standard16, true, false},
      {"user 256", silent(), {"xterm", nullptr, nullptr, "256"}, C::palette256, true, true},
      {"user truecolor", stock_xterm(), {"xterm", nullptr, nullptr, "truecolor"}, C::truecolor, false, true},
      {"user nonsense", stock_xterm(), {"xterm", nullptr, nullptr, "many"}, C::palette256, false, true},
  };
  for (const Case& c : cases) {
    TerminalModel terminal(80, 50, c.terminal);
    terminal.feed(capability_query_for(c.environment.term));
    EXPECT_TRUE(terminal.errors.empty()) << c.name << ": " << terminal.errors.front();
    const TerminalAnswers answers = read_answers(terminal.replies);
    EXPECT_EQ(answers.attributes_seen, c.terminal.device_attributes) << c.name;
    EXPECT_TRUE(answers.typed.empty()) << c.name;
    const TerminalFeatures features = choose_features(c.environment, answers);
    EXPECT_EQ(features.colour, c.colour) << c.name;
    EXPECT_EQ(features.synchronized_output, c.synchronized_output) << c.name;
    EXPECT_EQ(features.alternate_screen, c.alternate_screen) << c.name;
  }
}

TEST(TerminalQuery, QueryLeavesTheTerminalAsItWas) {
  TerminalModel terminal(80, 50, direct_xterm());
  terminal.feed("$ ");
  terminal.feed(capability_query());
  EXPECT_TRUE(terminal.errors.empty()) << terminal.errors.front();
  // The colour set for the question is reset; the line is blank again.
  EXPECT_EQ(terminal.at(0, 0), ModelCell{});
  terminal.feed("x");
  EXPECT_EQ(terminal.at(0, 0).background, ModelColour{});
  // The device attributes go last, so their answer closes the others.
  ASSERT_FALSE(terminal.requests.empty());
  EXPECT_EQ(terminal.requests.back(), "c");
  EXPECT_EQ(terminal.palette_entries_set, 0);
}

TEST(TerminalQuery, KeysAmongAnswersAreKeptAndBrokenAnswersAreNotAnswers) {
  const TerminalAnswers typed_first = read_answers("q\x1b[?2026;1$y\x1b[?62c ");
  EXPECT_EQ(typed_first.typed, "q ");
  EXPECT_EQ(typed_first.synchronized_output, Answer::yes);
  EXPECT_TRUE(typed_first.attributes_seen);

  // Mode states: 0 unknown and 4 permanently reset mean the terminal lacks it.
  EXPECT_EQ(read_answers("\x1b[?1049;0$y").alternate_screen, Answer::no);
  EXPECT_EQ(read_answers("\x1b[?1049;4$y").alternate_screen, Answer::no);
  EXPECT_EQ(read_answers("\x1b[?1049;3$y").alternate_screen, Answer::yes);

  // A CSI that is no answer is what it looks like: typed bytes (arrows).
  const TerminalAnswers arrow = read_answers("\x1b[A");
  EXPECT_EQ(arrow.typed, "\x1b[A");
  EXPECT_FALSE(arrow.colour_known);
  // A capability the terminal does not know proves nothing.
  EXPECT_FALSE(read_answers("\x1bP0+r524742\x1b\\").colour_known);
  // Older xterms swap the valid digit of DECRQSS; the state still counts.
  EXPECT_EQ(read_answers("\x1bP0$r0;48:2::1:2:3m\x1b\\").colour, ColourMode::truecolor);
}

// What the show takes from the answers beyond the colours: which terminals
// pace by the status request, whose palette and title are given back as
// they were, and which window follows a size request.
TEST(TerminalQuery, AnswersSayWhatMayBeChangedAndGivenBack) {
  struct Expect {
    const char* name;
    ModelAbilities terminal;
    const char* konsole;
    bool status, set_palette, title, may_resize;
  };
  ModelAbilities st = attributes_only();  // DA1, but no status report
  st.status_reports = false;
  ModelAbilities reporting = with_palette(stock_xterm());
  reporting.title_reports = reporting.text_area_reports = true;
  const Expect cases[] = {
      {"silent", silent(), nullptr, false, false, false, false},
      {"DA1 without status", st, nullptr, false, false, false, false},
      {"stock xterm", stock_xterm(), nullptr, true, false, false, false},
      {"reports all", reporting, nullptr, true, true, true, true},
      {"konsole", reporting, "220401", true, true, true, false},
  };
  for (const Expect& c : cases) {
    TerminalModel terminal(80, 50, c.terminal);
    terminal.title = "user's title";
    terminal.feed(capability_query());
    EXPECT_TRUE(terminal.errors.empty()) << c.name << ": " << terminal.errors.front();
    const TerminalAnswers answers = read_answers(terminal.replies);
    EXPECT_TRUE(answers.typed.empty()) << c.name << ": " << answers.typed;
    EXPECT_EQ(answers.status_seen, c.status) << c.name;
    TerminalEnvironment environment{"xterm", nullptr, nullptr, "16", c.konsole};
    const TerminalFeatures features = choose_features(environment, answers, 80, 50);
    EXPECT_EQ(features.set_palette, c.set_palette) << c.name;
    if (c.set_palette) {
      for (int entry = 0; entry < 16; ++entry)
        EXPECT_EQ(features.saved_palette[entry], model_palette_colour(entry)) << c.name << " entry " << entry;
    }
    EXPECT_EQ(features.title_known, c.title) << c.name;
    if (c.title) {
      EXPECT_EQ(features.saved_title, "user's title") << c.name;
    }
    EXPECT_EQ(features.may_resize, c.may_resize) << c.name;
    // A text area that is not the pseudo-terminal's size: no resize.
    EXPECT_FALSE(choose_features(environment, answers, 100, 40).may_resize) << c.name;
  }

  // The Linux console is asked only what it parses, and its palette is set
  // with its own sequences (its reset is exact).
  const std::string linux_query = capability_query_for("linux");
  EXPECT_EQ(linux_query.find("\x1bP"), std::string::npos);
  EXPECT_EQ(linux_query.find("\x1b]"), std::string::npos);
  EXPECT_NE(linux_query.find("\x1b[5n\x1b[c"), std::string::npos);
  EXPECT_TRUE(choose_features({"linux", nullptr, nullptr, "16"}, {}).set_palette);
}

// A reported colour or title goes back to the terminal as written, so it
// may hold nothing that ends the sequence early.
TEST(TerminalQuery, ReportedPaletteAndTitleAreKeptOnlyWhenSafe) {
  const TerminalAnswers bell = read_answers("\x1b]4;3;rgb:cdcd/0000/0000\a\x1b]4;15;rgb:ff/ff/ff\x1b\\");
  EXPECT_EQ(bell.palette[3], "rgb:cdcd/0000/0000");
  EXPECT_EQ(bell.palette[15], "rgb:ff/ff/ff");
  EXPECT_TRUE(bell.typed.empty());
  // urxvt ends its colours with an ESC alone and its (empty) title with the
  // one-byte ST: all answers, none of it typed, and no title to put back.
  const TerminalAnswers urxvt = read_answers(
      "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\x1b]l\x9c\x1b[4;654;496t\x1b[?1;2c");
  EXPECT_EQ(urxvt.palette[0], "rgb:0000/0000/0000");
  EXPECT_EQ(urxvt.palette[3], "rgb:cdcd/cdcd/0000");
  EXPECT_FALSE(urxvt.title_known);
  EXPECT_EQ(urxvt.area_width, 496);
  EXPECT_TRUE(urxvt.attributes_seen);
  EXPECT_TRUE(urxvt.typed.empty()) << urxvt.typed;
  // In a UTF-8 title the same byte is part of a character.
  EXPECT_EQ(read_answers("\x1b]l\xc7\x9c\x1b\\").title, "\xc7\x9c");
  for (const char* bad : {"\x1b]4;16;rgb:0/0/0\a", "\x1b]4;x;rgb:0/0/0\a", "\x1b]4;1;?\a", "\x1b]4;;rgb:0/0/0\a",
                          "\x1b]4;2;rgb:\x01/0/0\a"}) {
    const TerminalAnswers answers = read_answers(bad);
    for (const std::string& entry : answers.palette) EXPECT_TRUE(entry.empty()) << bad;
  }
  const TerminalAnswers title = read_answers("\x1b]lmy \x7fshell\x1b\\");
  EXPECT_TRUE(title.title_known);
  EXPECT_EQ(title.title, "my shell");
  // Window reports, and keys that look a little like them.
  const TerminalAnswers area = read_answers("\x1b[4;800;640t\x1b[8;50;80t");
  EXPECT_EQ(area.area_height, 800);
  EXPECT_EQ(area.area_columns, 80);
  EXPECT_EQ(read_answers("\x1b[15~").typed, "\x1b[15~");
  EXPECT_EQ(read_answers("\x1b[1;5A").typed, "\x1b[1;5A");
  EXPECT_EQ(read_answers("\x1b[8;50").unfinished, "\x1b[8;50");
  EXPECT_EQ(read_answers("\x1b]4;1;rgb:00").unfinished, "\x1b]4;1;rgb:00");
}

// The answers of the terminals above, and a few keys among them, are good
// starting points for the answers' fuzzer, which reads them from the build
// tree (never from the project).
TEST(TerminalQuerySeeds, WriteFuzzSeeds) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(QELV4_SOURCE_DIR) / "build" / "fuzz-seeds" / "terminal_answers";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) GTEST_SKIP() << "cannot write seeds to " << folder;
  ModelAbilities everything = with_palette(modern());
  everything.sgr_state = everything.title_reports = everything.text_area_reports = true;
  const std::pair<const char*, ModelAbilities> kinds[] = {
      {"attributes", attributes_only()}, {"stock_xterm", stock_xterm()}, {"modern", modern()},
      {"everything", everything}};
  for (const auto& [name, abilities] : kinds) {
    TerminalModel terminal(80, 50, abilities);
    terminal.title = "a title";
    terminal.feed(capability_query());
    std::ofstream(folder / name, std::ios::binary) << terminal.replies;
    std::ofstream(folder / (std::string(name) + "_keys"), std::ios::binary)
        << "q" << terminal.replies.substr(0, terminal.replies.size() / 2) << "\x1b\r\x1b[A";
  }
}

// The exchange over a pseudo-terminal: the test plays the terminal.
class QueryPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  // Reads the questions and answers them as `abilities` say, then `typed`.
  std::thread answer(ModelAbilities abilities, std::string typed) {
    return std::thread([this, abilities, typed] {
      TerminalModel terminal(80, 50, abilities);
      std::string asked;
      while (asked.find("\x1b[c") == std::string::npos) {
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, 2000) <= 0) return;
        char buffer[1024];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return;
        asked.append(buffer, n);
      }
      terminal.feed(asked);
      const std::string reply = typed + terminal.replies;
      if (write(master, reply.data(), reply.size()) < 0) return;
    });
  }
  int master = -1, slave = -1;
};

TEST_F(QueryPty, AnsweringTerminalAndTypedKeys) {
  std::thread terminal = answer(stock_xterm(), "k");
  const TerminalAnswers answers = ask_terminal(slave, slave, 2000);
  terminal.join();
  EXPECT_TRUE(answers.attributes_seen);
  EXPECT_TRUE(answers.colour_known);
  EXPECT_EQ(answers.colour, ColourMode::palette256);
  EXPECT_EQ(answers.alternate_screen, Answer::yes);
  EXPECT_EQ(answers.typed, "k");
}

// Over a slow link the answers come after the deadline, maybe cut in two:
// neither half may end the show as a key.
TEST_F(QueryPty, AnswerCutOffAtTheDeadlineIsNoKey) {
  const TerminalAnswers cut = read_answers("\x1b[?2026;2$y\x1b[?64;1");
  EXPECT_TRUE(cut.typed.empty());
  EXPECT_EQ(cut.unfinished, "\x1b[?64;1");
  EXPECT_EQ(read_answers("\x1bP1$r0;4").unfinished, "\x1bP1$r0;4");

  TerminalKeyboard keyboard;
  ASSERT_TRUE(keyboard.open(slave));
  keyboard.expect_rest_of_answer(cut.unfinished);
  auto type = [&](const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    usleep(20000);
  };
  type(";2c\x1bP1+r5463");  // the rest, and a late answer cut again
  EXPECT_EQ(keyboard.poll_input(), KeyInput::none);
  type("\x1b\\");
  EXPECT_EQ(keyboard.poll_input(), KeyInput::none);
  type("q");
  EXPECT_EQ(keyboard.poll_input(), KeyInput::key);
  keyboard.restore();
}

TEST_F(QueryPty, SilentTerminalGivesNoAnswers) {
  const TerminalAnswers answers = ask_terminal(slave, slave, 100);
  EXPECT_FALSE(answers.attributes_seen);
  EXPECT_FALSE(answers.colour_known);
  EXPECT_EQ(answers.synchronized_output, Answer::none);
  EXPECT_TRUE(answers.typed.empty());
}

}  // namespace
