// Standard error held back while the show owns the screen. Anything a
// library writes there (a sound server's client complaining about its
// cookie, say) would land in the picture; instead it is held, up to a
// bounded amount, and written on the real standard error after the show.
// Each platform folder defines these; on POSIX systems a small keeper
// process reads a pipe and also sees the program end by any other way (a
// crash, a signal, exit from deep inside a library) and then writes what it
// holds all the same, so nothing written during the show is lost.
#pragma once

// From now on standard error goes to the keeper. False, and nothing
// changed, when there is no standard error or no process to be had.
bool stderr_capture_begin();
// Standard error is the real one again; the keeper still holds its text.
void stderr_capture_restore();
// The keeper writes what it holds on standard error and ends; this returns
// once it has (restoring first if that was not done).
void stderr_capture_print();
