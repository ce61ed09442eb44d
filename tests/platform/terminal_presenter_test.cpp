#include "platform/terminal_presenter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "../support/terminal_model.h"
#include "host/canvas.h"

namespace {

struct FixedClock final : TickClock {
  uint32_t tick_ms() override { return 4242; }
};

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
    EXPECT_EQ(bytes.substr(random_at + 4, 80).find_first_not_of("ABQRabqr"), std::string::npos);
    terminal.feed(bytes);
    EXPECT_TRUE(terminal.alternate_screen);
    EXPECT_FALSE(terminal.cursor_visible);
    EXPECT_FALSE(terminal.autowrap);
    EXPECT_EQ(terminal.title, startup_title);
    EXPECT_EQ(terminal.window_operations, (std::vector<std::string>{"22;0", "8;50;80", "9;1"}));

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
  EXPECT_TRUE(terminal.errors.empty()) << terminal.errors.front();
  EXPECT_FALSE(terminal.alternate_screen);
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_TRUE(terminal.autowrap);
  EXPECT_FALSE(terminal.synchronized);
  EXPECT_EQ(terminal.window_operations.back(), "23;0");
  EXPECT_EQ(terminal.wraps + terminal.scrolls, 0);
}

TEST_F(PresenterTest, TerminalThatWentAwayFailsAndStopsWriting) {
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
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
