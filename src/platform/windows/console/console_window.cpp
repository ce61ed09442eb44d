/*
 * Maximises the console's window and later undoes it. maximise() leaves the window handle and the
 * placement in the object, and put_back() changes the window only if both were obtained. The
 * USER32 functions are looked up at run time, and each pointer is tested for null before its call.
 */
#include "platform/windows/console/console_window.h"

#include "platform/windows/system_library.h"

namespace {

// USER32's, found on first use (system_library.h says why).
struct WindowFunctions {
  BOOL(WINAPI* get_placement)(HWND, WINDOWPLACEMENT*);
  BOOL(WINAPI* set_placement)(HWND, const WINDOWPLACEMENT*);
  BOOL(WINAPI* show)(HWND, int);
};

const WindowFunctions& window_functions() {
  // Filled in once, on the first call; C++ makes that safe between threads, and
  // WindowsConsolePresenter may call maximise() on a thread of its own.
  static const WindowFunctions functions{
      system_function_as<decltype(WindowFunctions::get_placement)>(L"user32.dll", "GetWindowPlacement"),
      system_function_as<decltype(WindowFunctions::set_placement)>(L"user32.dll", "SetWindowPlacement"),
      system_function_as<decltype(WindowFunctions::show)>(L"user32.dll", "ShowWindow")};
  return functions;
}

}  // namespace

void ConsoleWindow::maximise() {
  window_ = GetConsoleWindow();
  if (window_ == nullptr) return;
  const WindowFunctions& window = window_functions();
  placement_.length = sizeof placement_;
  // Read before the window is maximised, or the maximised state would be what is saved.
  placement_saved_ = window.get_placement != nullptr && window.get_placement(window_, &placement_) != 0;
  if (window.show != nullptr) window.show(window_, SW_SHOWMAXIMIZED);
}

void ConsoleWindow::put_back() {
  const WindowFunctions& window = window_functions();
  // Wine's console window takes no placement; it is shown as it was instead.
  if (window_ != nullptr && placement_saved_ && window.set_placement != nullptr &&
      !window.set_placement(window_, &placement_) && window.show != nullptr) {
    window.show(window_, static_cast<int>(placement_.showCmd));
  }
}
