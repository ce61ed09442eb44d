// The show's picture in a console that reads terminal sequences (Windows 10
// and later, Windows Terminal): the same bytes as in a Linux terminal, from
// the shared encoder, on the console's alternate screen, in direct colour
// (the user's colour scheme is never touched), each frame between
// synchronized-update marks and written with one WriteConsoleW. restore()
// leaves the alternate screen and puts back the output mode, the cursor,
// the title and the window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <windows.h>

#include "host/frame_loop.h"
#include "platform/shared/terminal_encoder.h"
#include "platform/windows/console/console_window.h"
#include "platform/windows/console/windows_presenter.h"

// The console functions the presenter calls; tests put a recording
// stand-in in their place.
struct VtConsoleApi {
  BOOL (WINAPI* get_mode)(HANDLE, LPDWORD);
  BOOL (WINAPI* set_mode)(HANDLE, DWORD);
  BOOL (WINAPI* write)(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID);
  BOOL (WINAPI* screen_info)(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO);
  BOOL (WINAPI* get_cursor)(HANDLE, PCONSOLE_CURSOR_INFO);
  BOOL (WINAPI* set_cursor)(HANDLE, const CONSOLE_CURSOR_INFO*);
};
const VtConsoleApi& windows_vt_console();

// The output mode of the show: sequences read, no wrap at the end of a line
// (every run of cells places itself, and the bottom-right cell must not
// scroll), no carriage return added to a line feed.
inline constexpr DWORD vt_output_mode =
    ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;

class VtConsolePresenter final : public WindowsPresenter {
 public:
  explicit VtConsolePresenter(TickClock& clock, const VtConsoleApi& api = windows_vt_console());
  ~VtConsolePresenter() override { restore(); }

  // The active screen buffer (CONOUT$), if the console takes the show's
  // output mode; the mode is left as it was until console_setup.
  bool open() override;
  // The same on a handle the caller keeps (tests).
  bool attach(HANDLE output);

  void console_setup() override;
  bool console_set_title(const char* text) override;
  // Writes the cells that changed; an unchanged frame writes nothing. The
  // window's size is looked at every few frames: a new size lays the
  // picture out again (centred, or its middle where the window is smaller)
  // and draws it whole.
  void present_cells(const CellBuffer& cells) override;
  void restore() override;

  // Frames written, and the bytes of the encoder they took (UTF-8).
  int frames_written() const { return frames_written_; }
  int64_t bytes_written() const { return bytes_written_; }
  // A write failed (the console went away): nothing more is written until
  // restore, which tries once more.
  bool failed() const { return failed_; }

 private:
  bool write_all(std::string_view bytes);
  void lay_out_if_resized();

  TickClock& clock_;
  const VtConsoleApi& api_;
  TerminalEncoder encoder_;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  bool own_handle_ = false;
  DWORD saved_mode_ = 0;
  CONSOLE_CURSOR_INFO saved_cursor_{};
  bool cursor_saved_ = false;
  wchar_t title_[1024] = {};
  bool title_saved_ = false;
  ConsoleWindow window_;
  bool set_up_ = false;
  bool failed_ = false;
  int columns_ = 0, rows_ = 0;  // the window's size the layout is for; 0: none yet
  int frames_since_size_check_ = 0;
  std::string frame_;    // reused: no allocation per frame once grown
  std::wstring wide_;    // the same, as WriteConsoleW takes it
  int frames_written_ = 0;
  int64_t bytes_written_ = 0;
};
