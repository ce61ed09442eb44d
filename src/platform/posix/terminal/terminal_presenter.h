// The console of the show in a text terminal: its own screen (the alternate
// screen), the picture centred or clipped to the terminal's size, titles
// through the window-title sequence, at most one frame on its way to the
// terminal at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/frame_loop.h"
#include "platform/shared/terminal_encoder.h"
#include "platform/shared/terminal_query.h"

class TerminalPresenter final : public ConsolePresenter {
 public:
  TerminalPresenter(int fd, const TerminalFeatures& features, TickClock& clock);
  TerminalPresenter(int fd, ColourMode mode, TickClock& clock) : TerminalPresenter(fd, with_colour(mode), clock) {}
  ~TerminalPresenter() override;

  void console_setup() override;
  bool console_set_title(const char* text) override;
  // Writes the cells that changed, without waiting: while the terminal has
  // not taken the last frame whole, newer frames are skipped, and the next
  // frame it can take is drawn against what it has. An unchanged picture
  // writes nothing.
  void present_cells(const CellBuffer& cells) override;

  // For a terminal known to answer: every frame ends with a status request,
  // and no new frame goes out until the terminal has answered it (or a
  // second has passed), so that frames do not pile up in buffers on the way
  // (ssh) where a write cannot see them.
  void set_round_trip(bool on) { round_trip_ = on; }
  // The pace the frames are meant to come at (0: as fast as they can): a
  // gap between two frames much longer than that is a pause, not the time a
  // frame stays on the screen.
  void set_frame_pace(int frames_per_second) {
    frame_pace_us_ = frames_per_second > 0 ? 1000000 / frames_per_second : 0;
  }
  // The terminal answered `reports` status requests.
  void status_reported(int reports);
  // The time a frame takes to reach the terminal and be read, as the status
  // answers measure it (smoothed; 0 without them), and half the time a
  // frame stays on the screen: a frame stands for the middle of its time
  // there, so that a change in the picture comes as early as late against
  // the sound.
  int64_t display_delay_us() override {
    return (round_trip_ && round_trip_us_ > 0 ? round_trip_us_ : 0) + frame_interval_us_ / 2;
  }
  bool awaiting_report() const { return awaiting_report_; }

  // Alt-Enter: asks the terminal to toggle full screen with the next frame.
  void request_full_screen_toggle() { full_screen_toggle_pending_ = true; }
  // True once a write failed for good (the terminal went away, or took
  // nothing for two seconds); nothing more is written then and the show
  // should end.
  bool failed() const { return failed_; }
  // The terminal is gone (hung up): nothing is written to it any more, not
  // even at restore. The keyboard may find out first.
  bool gone() const { return gone_; }
  void terminal_gone() { failed_ = gone_ = true; }
  // Whether the status requests still pace the frames.
  bool round_trip() const { return round_trip_; }
  // The terminal as it was: colours, palette, autowrap, cursor, main screen
  // (or a blank screen where there is none), title, and the window's size
  // where the show changed it (waiting up to 200 ms for the terminal to
  // take it). Does nothing before console_setup, when called again, or once
  // the terminal is gone.
  void restore();
  // Before the process stops (job control): the same as restore.
  // take_back() undoes it, the window's size included, and draws the whole
  // frame with the next present.
  void give_back();
  void take_back();

  // Between frames: the rest of a frame the terminal did not take at once
  // goes out as soon as it takes more (output_fd() says when), so that a
  // large frame is not spread over several periods.
  int output_fd() const { return fd_; }
  void continue_frame() {
    if (!failed_ && !given_back_) flush_frame();
  }

  size_t last_frame_bytes() const { return frame_.size(); }
  // Bytes of the last frame the terminal has not taken yet.
  size_t unsent_bytes() const { return frame_.size() - sent_; }

 private:
  static TerminalFeatures with_colour(ColourMode mode) {
    TerminalFeatures features;
    features.colour = mode;
    return features;
  }
  bool write_all(std::string_view bytes);
  bool flush_frame();
  bool finish_frame(int64_t longest_ms);
  void append_resize(std::string& out);
  void size_back();
  void append_title_restore(std::string& out);
  void lay_out();
  void append_take_over(std::string& out);
  void append_give_back(std::string& out);
  // Writes the give-back (modes, palette, title) and gives the size back.
  void write_give_back();

  int fd_;
  bool own_fd_ = false;
  TerminalFeatures features_;
  TickClock& clock_;
  TerminalEncoder encoder_;
  std::string frame_;  // reused: no allocation per frame once it has grown
  size_t sent_ = 0;    // of frame_
  std::string title_;
  int columns_before_ = 0, rows_before_ = 0;
  bool set_up_ = false;
  bool given_back_ = false;
  bool laid_out_ = false;
  bool failed_ = false;
  bool gone_ = false;
  bool resized_ = false;  // a size request went out
  bool first_frame_out_ = false;
  bool full_screen_toggle_pending_ = false;
  bool round_trip_ = false;
  bool awaiting_report_ = false;
  int64_t report_asked_ms_ = 0;
  int64_t report_asked_us_ = 0;
  int64_t round_trip_us_ = -1;  // -1: not measured yet
  // Between the frames that went out (smoothed), and when the last did
  // (-1: none since the show began or took the terminal back).
  int64_t frame_interval_us_ = 0;
  int64_t last_frame_us_ = -1;
  int64_t frame_pace_us_ = 0;
};

// The terminal's size in cells, or 80 x 50 when it cannot be asked.
void terminal_size(int fd, int& columns, int& rows);
