// Functions of the system's libraries that the first picture does without
// (the console window's placement, the timer's resolution, the wave
// device), found when first asked for: a program that imports USER32 and
// WINMM starts some 20 ms later under Wine, all of it before its first
// frame, and on Windows the two are loaded by then anyway.
#pragma once

#include <windows.h>
#include <mmsystem.h>

// `name` from the system library `library` (loaded from the system folder
// only, never from beside the program or the current folder); null when
// either is missing.
FARPROC system_function(const wchar_t* library, const char* name);
// The same as the function type its header gives it.
template <typename F>
F system_function_as(const wchar_t* library, const char* name) {
  // Through void*: FARPROC is not the function's own type.
  return reinterpret_cast<F>(reinterpret_cast<void*>(system_function(library, name)));
}

// The system timer's resolution (WINMM): false, and nothing changed, where
// it cannot be raised.
bool raise_timer_resolution();
void lower_timer_resolution();
