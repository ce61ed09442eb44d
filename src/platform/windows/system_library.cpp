#include "platform/windows/system_library.h"

namespace {

template <typename F>
F function_of(const wchar_t* library, const char* name) {
  // Through void*: a library's function has the type its header says, not
  // FARPROC's.
  return reinterpret_cast<F>(reinterpret_cast<void*>(system_function(library, name)));
}

using TimerPeriod = MMRESULT(WINAPI*)(UINT);

struct TimerFunctions {
  TimerPeriod begin = function_of<TimerPeriod>(L"winmm.dll", "timeBeginPeriod");
  TimerPeriod end = function_of<TimerPeriod>(L"winmm.dll", "timeEndPeriod");
};

const TimerFunctions& timer_functions() {
  static const TimerFunctions functions;
  return functions;
}

}  // namespace

FARPROC system_function(const wchar_t* library, const char* name) {
  // A library the process has loaded stays loaded: each lookup after the
  // first only finds it again.
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

const WindowFunctions& window_functions() {
  static const WindowFunctions functions{
      function_of<decltype(WindowFunctions::get_placement)>(L"user32.dll", "GetWindowPlacement"),
      function_of<decltype(WindowFunctions::set_placement)>(L"user32.dll", "SetWindowPlacement"),
      function_of<decltype(WindowFunctions::show)>(L"user32.dll", "ShowWindow")};
  return functions;
}

bool raise_timer_resolution() {
  const TimerFunctions& timer = timer_functions();
  return timer.begin != nullptr && timer.end != nullptr && timer.begin(1) == TIMERR_NOERROR;
}

void lower_timer_resolution() {
  if (timer_functions().end != nullptr) timer_functions().end(1);
}
