/*
 * Finds system library functions at run time and uses two of them, looked up once, to raise and
 * lower the timer's resolution.
 */
#include "platform/windows/system_library.h"

namespace {

using TimerPeriod = MMRESULT(WINAPI*)(UINT);

struct TimerFunctions {
  TimerPeriod begin = system_function_as<TimerPeriod>(L"winmm.dll", "timeBeginPeriod");
  TimerPeriod end = system_function_as<TimerPeriod>(L"winmm.dll", "timeEndPeriod");
};

const TimerFunctions& timer_functions() {
  // Filled on the first call; a null from a failed lookup is kept too and not retried.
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

bool raise_timer_resolution() {
  const TimerFunctions& timer = timer_functions();
  return timer.begin != nullptr && timer.end != nullptr && timer.begin(1) == TIMERR_NOERROR;
}

void lower_timer_resolution() {
  // Must pass the same period, 1 ms, that the raise passed to begin.
  if (timer_functions().end != nullptr) timer_functions().end(1);
}
