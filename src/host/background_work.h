// Work the show needs only later (the tables of an effect that first draws
// half a minute in) runs on threads of its own, started once the first frame
// is out. The timeline hands this hook to each such thread, which calls it
// first if it is set: the platform sets it to give those threads the lowest
// priority, so that on a single core they take the time the frames leave
// over rather than delay them.
#pragma once

inline void (*background_thread_setup)() = nullptr;

// False where the platform has no threads to give (a web page): the timeline
// then does such work on its own thread, at the moment it would have
// started the helper (the song's loading waits for start()).
inline bool background_threads = true;
