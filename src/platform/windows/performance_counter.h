// The performance counter in microseconds: the Windows clock fine enough to
// pace frames by (GetTickCount moves in steps of 10 to 16 ms).
#pragma once

#include <cstdint>

int64_t performance_counter_us();
