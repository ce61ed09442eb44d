#include "platform/posix/terminal/terminal_presenter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "../support/terminal_model.h"
#include "picture/canvas.h"
#include "platform/shared/escape_codes.h"

namespace {

// The same tick on every call, so nothing derived from the clock can differ between runs.
struct FixedClock final : TickClock {
  uint32_t tick_ms() override { return 4242; }
};

// Relies on a non-blocking descriptor: once the pipe is empty, read returns -1 and the loop ends.
// On a blocking one it would hang while the write end is open.
std::string read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  return bytes;
}

// A presenter writing into a pipe (no terminal size: the picture is 80 x 50).
class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    // Only the reading end is made non-blocking, which read_all needs in order to return.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    cell_buffer = CellBuffer{};
  }
  void TearDown() override {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  int fds[2] = {-1, -1};
  FixedClock clock;
};

TEST_F(PresenterTest, SetUpFramesAndRestoreSeenByATerminal) {
  TerminalModel terminal(80, 50);
  std::vector<std::string> titles;
  {
    TerminalPresenter presenter(fds[1], ColourMode::truecolor, clock);
    presenter.console_setup();
    std::string bytes = read_all(fds[0]);
    // The random title comes first, the start-up title replaces it.
    const size_t random_at = bytes.find("\x1b]2;");
    const size_t startup_at = bytes.find(std::string("\x1b]2;") + startup_title + "\x07");
    ASSERT_NE(random_at, std::string::npos);
    ASSERT_NE(startup_at, std::string::npos);
    EXPECT_LT(random_at, startup_at);
    // The four bytes skipped are the title sequence's opening; the 80 characters after it must all
    // come from this small set of letters.
    EXPECT_EQ(bytes.substr(random_at + 4, 80).find_first_not_of("ABQRabqr"), std::string::npos);
    terminal.feed(bytes);
    EXPECT_TRUE(terminal.alternate_screen);
    EXPECT_FALSE(terminal.cursor_visible);
    EXPECT_FALSE(terminal.autowrap);
    EXPECT_EQ(terminal.title, startup_title);
    // In order: save the title, ask for 50 rows by 80 columns, maximise the window.
    EXPECT_EQ(terminal.window_operations, (std::vector<std::string>{"22;0", "8;50;80", "9;1"}));

    // A cell holds the character code in its low byte and the attribute in its high byte.
    // Attribute 0x1F is foreground 15 (white) on background 1 (blue), hence FFFFFF and 0000AA
    // below.
    cell_buffer.cells[0] = 219 | 0x1F << 8;
    cell_buffer.cells[80 + 1] = 'A' | 0x07 << 8;
    presenter.console_present();
    terminal.feed(read_all(fds[0]));
    EXPECT_EQ(terminal.at(0, 0).glyph, U'\u2588');
    EXPECT_EQ(terminal.at(0, 0).foreground.value, 0xFFFFFFu);
    EXPECT_EQ(terminal.at(0, 0).background.value, 0x0000AAu);
    EXPECT_EQ(terminal.at(1, 1).glyph, U'A');
    EXPECT_EQ(terminal.at(1, 1).foreground.value, 0xAAAAAAu);

    // Someone shows the cursor between frames; the next frame hides it.
    terminal.feed("\x1b[?25h");
    // A changed cell is needed here: an unchanged picture produces no frame, and so nothing that
    // would hide the cursor again.
    cell_buffer.cells[2] = 'B' | 0x07 << 8;
    presenter.request_full_screen_toggle();
    presenter.console_present();
    terminal.feed(read_all(fds[0]));
    EXPECT_FALSE(terminal.cursor_visible);
    EXPECT_EQ(terminal.window_operations.back(), "10;2");

    presenter.restore();
    presenter.restore();  // a second call writes nothing more
    terminal.feed(read_all(fds[0]));
  }
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(terminal.errors.empty()) << terminal.errors.front();
  EXPECT_FALSE(terminal.alternate_screen);
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_TRUE(terminal.autowrap);
  EXPECT_FALSE(terminal.synchronized);
  EXPECT_EQ(terminal.window_operations.back(), "23;0");
  EXPECT_EQ(terminal.wraps + terminal.scrolls, 0);
}

TEST_F(PresenterTest, TerminalThatWentAwayFailsAndStopsWriting) {
  // Without this, writing to a pipe that has no reader would end the whole test process with
  // SIGPIPE instead of returning EPIPE.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  TerminalPresenter presenter(fds[1], ColourMode::standard16, clock);
  presenter.console_setup();
  EXPECT_FALSE(presenter.failed());
  close(fds[0]);
  fds[0] = open("/dev/null", O_RDONLY);  // keeps TearDown simple
  presenter.console_present();           // EPIPE
  EXPECT_TRUE(presenter.failed());
  presenter.console_present();  // does nothing, does not crash
  EXPECT_TRUE(presenter.failed());
  presenter.restore();
  // Put back after restore(), so that call too runs with the signal ignored.
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace

namespace {

// For the blocking master side: polls before each read and takes 20 ms without new bytes as the
// end of the output.
std::string read_some(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 20) <= 0) return bytes;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return bytes;
    bytes.append(buffer, n);
  }
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs three
// times in "aaaa".
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The same seed gives the same picture, and different seeds change nearly every cell, which makes
// for whole-screen frames.
void fill(CellBuffer& cells, uint32_t seed) {
  std::mt19937 random(seed);
  for (uint16_t& c : cells.cells) c = static_cast<uint16_t>(random());
}

// A presenter on a pseudo-terminal of the given size, whose far side the
// test reads (or does not).
class PtyPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_col = 80, size.ws_row = 50;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode turns off output processing and echo, so the master receives the presenter's bytes
    // unaltered, with no carriage returns added to newlines.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    cell_buffer = CellBuffer{};
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  int master = -1, slave = -1;
  FixedClock clock;
};

TEST_F(PtyPresenterTest, SlowTerminalSkipsToTheNewestFrameAndNeverBlocks) {
  TerminalModel terminal(80, 50);
  TerminalPresenter presenter(slave, ColourMode::truecolor, clock);
  presenter.console_setup();
  terminal.feed(read_some(master));
  // Nobody reads: the terminal's buffer fills after a few whole-screen
  // frames, and presenting goes on without waiting.
  for (int frame = 0; frame < 200; ++frame) {
    fill(cell_buffer, frame);
    presenter.console_present();
  }
  const CellBuffer newest = cell_buffer;
  // Proves that the buffer really filled up; otherwise the rest of the test would show nothing
  // about a slow terminal.
  EXPECT_GT(presenter.unsent_bytes(), 0u);
  // The terminal catches up; the frames in between were never encoded.
  std::string shown;
  // At least two rounds, so that one present can finish the frame left half sent and a later one
  // can encode the newest picture. The limit of 100 ends the loop if the bytes never drain.
  for (int round = 0; round < 100 && (round < 2 || presenter.unsent_bytes() > 0); ++round) {
    shown += read_some(master);
    presenter.console_present();
  }
  // Collects what the last present in the loop wrote.
  shown += read_some(master);
  EXPECT_EQ(presenter.unsent_bytes(), 0u);
  // Each frame opens with this mark, so the count is the number of frames sent: under 20 although
  // 200 were presented.
  EXPECT_LT(count(shown, "\x1b[?2026h"), 20u);
  terminal.feed(shown);
  ASSERT_TRUE(terminal.errors.empty()) << terminal.errors.front();
  EXPECT_FALSE(terminal.synchronized);

  // The expected screen comes from a separate encoder that draws the newest picture from nothing,
  // so it does not depend on which frames were skipped.
  TerminalModel redrawn(80, 50);
  TerminalEncoder encoder(ColourMode::truecolor, [] {
    // Static, so the returned pointer stays valid after the lambda ends.
    static Rgb colours[16];
    console_colours(colours);
    return colours;
  }());
  std::string out(escape::alternate_screen_on);
  encoder.append_clear(out);
  encoder.append_frame(newest, out);
  redrawn.feed(out);
  EXPECT_TRUE(terminal.same_screen(redrawn)) << "the terminal does not show the newest frame";
  presenter.restore();
}

// The show's 16 colours go into the palette only where the terminal
// reported its own, and every way back writes exactly those again: a
// terminal that ignores the palette reset (OSC 104) is left as it was too.
TEST_F(PtyPresenterTest, SixteenColoursSetThePaletteAndEveryWayBackPutsItsOwnBack) {
  struct Case {
    const char* name;
    ColourMode colour;
    bool palette_read;
    int entries_during;
  };
  const Case cases[] = {{"16 colours, palette read", ColourMode::standard16, true, 16},
                        {"16 colours, palette unknown", ColourMode::standard16, false, 0},
                        {"256 colours", ColourMode::palette256, true, 0}};
  for (const Case& c : cases) {
    ModelAbilities no_reset;
    no_reset.palette_reset = false;
    TerminalModel terminal(80, 50, no_reset);
    TerminalFeatures features;
    features.colour = c.colour;
    features.set_palette = c.palette_read;
    for (int entry = 0; entry < 16; ++entry) features.saved_palette[entry] = model_palette_colour(entry);
    auto palette_as_it_was = [&] {
      for (int entry = 0; entry < 16; ++entry)
        if (terminal.palette[entry] != model_palette_colour(entry)) return false;
      return true;
    };
    TerminalPresenter presenter(slave, features, clock);
    presenter.console_setup();
    presenter.console_present();
    terminal.feed(read_some(master));
    EXPECT_EQ(terminal.palette_entries_set, c.entries_during) << c.name;
    presenter.give_back();  // job control: stopped
    terminal.feed(read_some(master));
    EXPECT_TRUE(palette_as_it_was()) << c.name;
    EXPECT_FALSE(terminal.alternate_screen) << c.name;
    EXPECT_TRUE(terminal.cursor_visible) << c.name;
    presenter.take_back();  // continued
    cell_buffer.cells[0] = 'x' | 0x07 << 8;
    presenter.console_present();
    terminal.feed(read_some(master));
    EXPECT_EQ(c.entries_during > 0, !palette_as_it_was()) << c.name;
    EXPECT_TRUE(terminal.alternate_screen) << c.name;
    EXPECT_EQ(terminal.title, startup_title) << c.name;
    presenter.restore();
    terminal.feed(read_some(master));
    EXPECT_TRUE(palette_as_it_was()) << c.name;
    EXPECT_TRUE(terminal.errors.empty()) << c.name << ": " << terminal.errors.front();
    EXPECT_FALSE(terminal.alternate_screen);
    EXPECT_EQ(terminal.window_operations.back(), "23;0");
    cell_buffer = CellBuffer{};
  }
}

TEST_F(PtyPresenterTest, WithoutAnAlternateScreenThePictureIsWipedAtTheEnd) {
  ModelAbilities screen_like;
  screen_like.alternate_screen_mode = false;
  TerminalModel terminal(80, 50, screen_like);
  // Both sides have to agree: the model lacks the alternate screen, and the presenter is told so.
  TerminalFeatures features;
  features.alternate_screen = false;
  TerminalPresenter presenter(slave, features, clock);
  presenter.console_setup();
  fill(cell_buffer, 7);
  presenter.console_present();
  terminal.feed(read_some(master));
  // A random full-screen frame may exceed the terminal's buffer; each further present sends more
  // of the remainder as the master is drained.
  while (presenter.unsent_bytes() > 0) {
    presenter.console_present();
    terminal.feed(read_some(master));
  }
  // Makes sure the picture was on the screen, so that the blank cells after restore prove a wipe.
  ASSERT_NE(terminal.at(0, 0), ModelCell{});
  presenter.restore();
  terminal.feed(read_some(master));
  ASSERT_TRUE(terminal.errors.empty()) << terminal.errors.front();
  EXPECT_EQ(terminal.at(0, 0), ModelCell{});
  EXPECT_EQ(terminal.at(79, 49), ModelCell{});
  // The next character lands at the start of a line, in default colours.
  terminal.feed("$");
  EXPECT_EQ(terminal.at(0, 0), (ModelCell{U'$', {}, {}}));
}

// A size is given back only where the show asked for one and the window
// changed; a terminal whose window cannot be trusted to follow is asked
// for none, and a resize by the user is not undone. A stop gives the size
// back as the exit does.
TEST_F(PtyPresenterTest, WindowSizeIsGivenBackOnlyWhereTheShowChangedIt) {
  struct Case {
    const char* name;
    bool may_resize, window_changes, stop;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"unchanged", true, false, false, {"22;0", "8;50;80", "9;1", "23;0"}},
      {"maximised", true, true, false, {"22;0", "8;50;80", "9;1", "23;0", "9;0", "8;50;80"}},
      {"stopped while maximised", true, true, true,
       {"22;0", "8;50;80", "9;1", "23;0", "9;0", "8;50;80", "22;0", "8;50;80", "9;1", "23;0", "9;0", "8;50;80"}},
      {"not trusted, user resized", false, true, false, {"22;0", "23;0"}},
  };
  for (const Case& c : cases) {
    TerminalModel terminal(80, 50);
    TerminalFeatures features;
    features.colour = ColourMode::truecolor;
    features.may_resize = c.may_resize;
    TerminalPresenter presenter(slave, features, clock);
    auto window = [&](int columns, int rows) {
      winsize size{};
      size.ws_col = static_cast<unsigned short>(columns), size.ws_row = static_cast<unsigned short>(rows);
      ioctl(master, TIOCSWINSZ, &size);
    };
    presenter.console_setup();
    presenter.console_present();
    if (c.window_changes) window(197, 62);  // the terminal obeyed the maximise, or the user resized
    if (c.stop) {
      presenter.give_back();
      window(197, 62);  // maximised again on the way back
      presenter.take_back();
    }
    presenter.restore();
    terminal.feed(read_some(master));
    EXPECT_EQ(terminal.window_operations, c.expected) << c.name;
    window(80, 50);
  }
}

// A terminal behind buffers a write cannot see (ssh): one frame on the way
// at a time, known by the terminal's answer to a status request.
TEST_F(PresenterTest, WithRoundTripsANewFrameWaitsForTheTerminalsAnswer) {
  TerminalPresenter presenter(fds[1], ColourMode::truecolor, clock);
  presenter.set_round_trip(true);
  presenter.console_setup();
  read_all(fds[0]);
  presenter.console_present();
  const std::string first = read_all(fds[0]);
  ASSERT_GE(first.size(), 4u);
  // The frame ends with the four-byte status request, whose answer shows that the terminal has
  // worked through everything before it.
  EXPECT_EQ(first.substr(first.size() - 4), "\x1b[5n");
  cell_buffer.cells[0] = 'a' | 0x07 << 8;
  presenter.console_present();
  EXPECT_EQ(read_all(fds[0]), "") << "a frame sent before the terminal showed the last";
  presenter.status_reported(1);
  cell_buffer.cells[1] = 'b' | 0x07 << 8;  // the newest picture, both changes in one frame
  presenter.console_present();
  TerminalModel terminal(80, 50);
  const std::string second = read_all(fds[0]);
  // The status request is cut off, leaving the frame alone. The model is new and has not seen the
  // first frame, so finding both letters proves they came together in this one.
  terminal.feed(second.substr(0, second.size() - 4));
  EXPECT_EQ(terminal.at(0, 0).glyph, U'a');
  EXPECT_EQ(terminal.at(1, 0).glyph, U'b');
  // An unchanged picture asks nothing and waits for nothing.
  presenter.status_reported(1);
  presenter.console_present();
  EXPECT_EQ(read_all(fds[0]), "");
  presenter.restore();
}

TEST_F(PresenterTest, LinuxConsoleGetsItsOwnPaletteSequences) {
  TerminalFeatures features;
  features.palette = PaletteSequence::linux_console;
  features.set_palette = true;
  TerminalPresenter presenter(fds[1], features, clock);
  presenter.console_setup();
  const std::string set_up = read_all(fds[0]);
  // Entry 3 (ANSI yellow) is the console's brown; entry 8 its dark grey.
  EXPECT_NE(set_up.find("\x1b]P3aa5500"), std::string::npos);
  EXPECT_NE(set_up.find("\x1b]P8555555"), std::string::npos);
  EXPECT_EQ(set_up.find("\x1b]4;"), std::string::npos);
  presenter.restore();
  EXPECT_NE(read_all(fds[0]).find("\x1b]R"), std::string::npos);
}

TEST_F(PresenterTest, UnchangedPictureWritesNothing) {
  TerminalPresenter presenter(fds[1], ColourMode::truecolor, clock);
  presenter.console_setup();
  presenter.console_present();
  read_all(fds[0]);
  presenter.console_present();
  EXPECT_EQ(read_all(fds[0]), "");
  // The counter-check: one changed cell does produce output, so the silence before was not that of
  // a presenter that had stopped writing.
  cell_buffer.cells[5] = 'z' | 0x0F << 8;
  presenter.console_present();
  EXPECT_NE(read_all(fds[0]), "");
}

// A frame stays on the screen until the next one: it stands for the middle
// of that time, half the pace between the frames that went out, which a
// pause (a stopped show, a lost answer) does not stretch, at the usual pace
// as at a slow one. Real sleeps only ever run long, so the bounds hold on a
// busy machine.
TEST_F(PresenterTest, DisplayDelayIsHalfThePaceOfTheFrames) {
  const struct {
    int frames_per_second;
    int64_t pace_us;
    int64_t pause_us;
  } cases[] = {{60, 20000, 300000}, {5, 150000, 1000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames_per_second);
    TerminalPresenter presenter(fds[1], ColourMode::truecolor, clock);
    presenter.set_frame_pace(c.frames_per_second);
    presenter.console_setup();
    EXPECT_EQ(presenter.display_delay_us(), 0);
    for (int frame = 0; frame < 6; ++frame) {
      presenter.console_present();
      read_all(fds[0]);
      usleep(static_cast<useconds_t>(c.pace_us));
    }
    const int64_t at_pace = presenter.display_delay_us();
    EXPECT_GE(at_pace, c.pace_us / 2);
    usleep(static_cast<useconds_t>(c.pause_us));
    presenter.console_present();
    EXPECT_EQ(presenter.display_delay_us(), at_pace);
    presenter.restore();
    read_all(fds[0]);
  }
}

}  // namespace
