/*
 * Turns the choice string into a presenter that is already open, or into null. A vt presenter that
 * fails to open is dropped for a screen buffer one, so the caller has only null to test for.
 */
#include "platform/windows/console/console_choice.h"

#include <cstdio>
#include <cstring>

#include "platform/windows/console/console_presenter.h"
#include "platform/windows/console/vt_presenter.h"

const ConsoleKind* console_kind_named(const char* name) {
  // Static, so the pointers returned stay valid after the call and nobody frees them.
  static constexpr ConsoleKind buffer = ConsoleKind::buffer, vt = ConsoleKind::vt;
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "buffer") == 0) return &buffer;
  if (std::strcmp(name, "vt") == 0) return &vt;
  return nullptr;
}

std::unique_ptr<WindowsPresenter> open_console_presenter(TickClock& clock, const char* choice) {
  const ConsoleKind* named = console_kind_named(choice);
  // An empty value passes without a message, as if unset. "VT" gets the message, since strcmp
  // minds case, and the screen buffer is then opened below.
  if (choice != nullptr && *choice != '\0' && named == nullptr)
    std::fprintf(stderr, "qelv4: QELV4_CONSOLE='%s' is not %s; ignored\n", choice, console_kind_names);
  if (named != nullptr && *named == ConsoleKind::vt) {
    auto vt = std::make_unique<VtConsolePresenter>(clock);
    if (vt->open()) return vt;
    auto buffer = std::make_unique<WindowsConsolePresenter>(clock);
    if (!buffer->open()) return nullptr;
    std::fputs("qelv4: this console does not read terminal sequences (QELV4_CONSOLE=vt); "
               "the show draws on a screen buffer\n",
               stderr);
    return buffer;
  }
  auto buffer = std::make_unique<WindowsConsolePresenter>(clock);
  if (!buffer->open()) return nullptr;
  return buffer;
}
