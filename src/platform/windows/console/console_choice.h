// Which presenter draws the show in the Windows console: the screen buffer
// of its own (the default: every console has it, and its colour table
// holds the show's 16 colours exactly), or the console's terminal
// sequences where it reads them (QELV4_CONSOLE=vt).
#pragma once

#include <memory>

#include "host/frame_loop.h"
#include "platform/windows/console/windows_presenter.h"

enum class ConsoleKind { buffer, vt };

// The names QELV4_CONSOLE takes: "buffer", "vt". Null for any other; the
// choices in one string for messages.
const ConsoleKind* console_kind_named(const char* name);
inline constexpr const char* console_kind_names = "buffer or vt";

// The presenter for this process's console, open, or null when there is no
// console. `choice` is QELV4_CONSOLE's value (null: unset). A value that is
// no name, or vt in a console that does not read sequences, is said in one
// line on standard error, and the screen buffer draws.
std::unique_ptr<WindowsPresenter> open_console_presenter(TickClock& clock, const char* choice);
