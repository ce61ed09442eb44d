// Standard error held back while the show owns the terminal. Anything a
// library writes there (a sound server's client complaining about its
// cookie, say) would land in the picture; instead it goes through a pipe to
// a small keeper process, which holds the first 64 KiB and counts the rest.
// After the show the keeper writes what it holds on the real standard
// error. The keeper also sees the program end by any other way (a crash, a
// signal, exit from deep inside a library) and then writes it all the same,
// so nothing written during the show is lost.
#pragma once

// From now on standard error goes to the keeper. False, and nothing
// changed, when there is no standard error or no process to be had.
bool stderr_capture_begin();
// Standard error is the real one again; the keeper still holds its text.
void stderr_capture_restore();
// The keeper writes what it holds on standard error and ends; this returns
// once it has (restoring first if that was not done).
void stderr_capture_print();
