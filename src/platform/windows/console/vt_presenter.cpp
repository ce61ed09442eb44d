#include "platform/windows/console/vt_presenter.h"

#include "platform/shared/escape_codes.h"
#include "platform/shared/terminal_colours.h"

namespace {

// A quarter of a second at 60 frames a second: a resized window shows the
// picture laid out anew that soon, without a question to the console in
// every frame.
constexpr int frames_between_size_checks = 16;

Rgb* show_colours() {
  static Rgb colours[16];
  console_colours(colours);
  return colours;
}

}  // namespace

const VtConsoleApi& windows_vt_console() {
  static const VtConsoleApi api{GetConsoleMode,       SetConsoleMode,      WriteConsoleW, GetConsoleScreenBufferInfo,
                                GetConsoleCursorInfo, SetConsoleCursorInfo};
  return api;
}

VtConsolePresenter::VtConsolePresenter(TickClock& clock, const VtConsoleApi& api)
    : clock_(clock), api_(api), encoder_(ColourMode::truecolor, show_colours()) {
  encoder_.set_synchronized(true);
  frame_.reserve(64 * 1024);
  wide_.reserve(64 * 1024);
}

bool VtConsolePresenter::open() {
  // CONOUT$ is the active screen buffer even when standard output is
  // redirected to a file.
  const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return false;
  if (!attach(output)) {
    CloseHandle(output);
    return false;
  }
  own_handle_ = true;
  return true;
}

bool VtConsolePresenter::attach(HANDLE output) {
  DWORD mode = 0;
  if (!api_.get_mode(output, &mode)) return false;
  // Consoles before Windows 10 refuse the mode; asked once here, so the
  // host can take the screen buffer instead.
  if (!api_.set_mode(output, vt_output_mode)) return false;
  api_.set_mode(output, mode);
  output_ = output;
  saved_mode_ = mode;
  return true;
}

bool VtConsolePresenter::write_all(std::string_view bytes) {
  if (failed_ || bytes.empty()) return !failed_;
  // The encoder's bytes are ASCII and the glyphs of code page 437, all in
  // the basic plane: never more UTF-16 units than bytes.
  wide_.resize(bytes.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide_.data(),
                                        static_cast<int>(wide_.size()));
  const wchar_t* rest = wide_.data();
  DWORD left = static_cast<DWORD>(units > 0 ? units : 0);
  while (left > 0) {
    DWORD written = 0;
    if (!api_.write(output_, rest, left, &written, nullptr) || written == 0) {
      failed_ = true;
      return false;
    }
    rest += written;
    left -= written < left ? written : left;
  }
  bytes_written_ += static_cast<int64_t>(bytes.size());
  return true;
}

void VtConsolePresenter::console_setup() {
  if (set_up_ || output_ == INVALID_HANDLE_VALUE) return;
  if (!api_.set_mode(output_, vt_output_mode)) return;
  set_up_ = true;
  title_saved_ = GetConsoleTitleW(title_, static_cast<DWORD>(sizeof title_ / sizeof title_[0])) > 0 ||
                 GetLastError() == ERROR_SUCCESS;
  cursor_saved_ = api_.get_cursor(output_, &saved_cursor_) != 0;

  std::string take_over;
  take_over += escape::alternate_screen_on;
  take_over += escape::autowrap_off;
  take_over += escape::cursor_hide;
  write_all(take_over);

  // The random title once served to find the console's window by name;
  // GetConsoleWindow names it directly. The title is still built from the
  // seeded generator and shown, so the random sequence the rest of the show
  // sees is the same on every platform.
  char random_title[81];
  build_random_title(random_title, clock_.tick_ms());
  console_set_title(random_title);
  console_set_title(startup_title);

  // Maximised, as the screen buffer's window is.
  window_.maximise();
}

bool VtConsolePresenter::console_set_title(const char* text) { return SetConsoleTitleA(text) != 0; }

void VtConsolePresenter::lay_out_if_resized() {
  if (columns_ != 0 && ++frames_since_size_check_ < frames_between_size_checks) return;
  frames_since_size_check_ = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  int columns = cell_columns, rows = cell_rows;
  if (api_.screen_info(output_, &info)) {
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns, rows_ = rows;
  encoder_.set_terminal_size(columns, rows);
  // The clear goes out on its own, never inside a frame.
  frame_.clear();
  encoder_.append_clear(frame_);
  write_all(frame_);
}

void VtConsolePresenter::present_cells(const CellBuffer& cells) {
  if (!set_up_ || failed_) return;
  lay_out_if_resized();
  frame_.clear();
  if (!encoder_.append_frame(cells, frame_)) return;
  if (write_all(frame_)) ++frames_written_;
}

void VtConsolePresenter::restore() {
  if (set_up_) {
    set_up_ = false;
    // Tried even after a failed write: the console may still listen.
    failed_ = false;
    std::string give_back;
    give_back += escape::synchronized_end;
    give_back += escape::sgr_reset;
    give_back += escape::autowrap_on;
    give_back += escape::cursor_show;
    give_back += escape::alternate_screen_off;
    write_all(give_back);
    api_.set_mode(output_, saved_mode_);
    // The user's cursor as it was (its size too), on the user's screen.
    if (cursor_saved_) api_.set_cursor(output_, &saved_cursor_);
    if (title_saved_) SetConsoleTitleW(title_);
    window_.put_back();
    columns_ = rows_ = 0;
  }
  if (own_handle_ && output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
  own_handle_ = false;
  output_ = INVALID_HANDLE_VALUE;
}
