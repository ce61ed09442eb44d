// On Windows nothing needs holding back: the show draws on a screen buffer
// of its own, and whatever is written on standard error meanwhile goes to
// the user's buffer behind it (or to wherever it was redirected), where it
// is found after the show, in the order it was written.
#include "platform/shared/stderr_capture.h"

bool stderr_capture_begin() { return false; }
void stderr_capture_restore() {}
void stderr_capture_print() {}
