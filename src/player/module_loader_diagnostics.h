// Why the last module_load returned null, for tests and tools: the name of
// the rejected case as listed in module_loader.cpp ("bad_id",
// "too_many_samples", ...), "open_failed", "no_file_callbacks" or
// "out_of_memory"; an empty string after a successful load. Nothing is
// logged: the loader's result stays null or a Song.
#pragma once

const char* module_load_failure();

// The same failure in words for the user where the name alone would not
// say what to look at in the file ("instrument 5 (\"Bass\") has 17 samples;
// at most 16 are allowed"), else an empty string.
const char* module_load_failure_message();
