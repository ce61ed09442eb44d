// Work the show starts early and needs only later (the tables of an effect
// that first draws half a minute in) runs on threads of its own. Each such
// thread calls this hook first, if it is set: the platform sets it to give
// those threads the lowest priority, so that on a single core they take
// only the time the first frames leave over.
#pragma once

inline void (*background_thread_setup)() = nullptr;
