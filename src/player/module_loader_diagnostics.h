// Why the last module_load returned null, for tests and tools: the name of
// the rejected case as listed in module_loader.cpp ("bad_id",
// "too_many_samples", ...), "open_failed", "no_file_callbacks" or
// "out_of_memory"; an empty string after a successful load. Nothing is
// logged: the loader's result stays null or a Song.
#pragma once

const char* module_load_failure();
