# The Windows build's tests, run under Wine: every folder of the show's
# logic (which builds unchanged for Windows), and the Windows platform's
# own. Left out: the terminal, the ALSA device, and the tests that start
# programs or make pseudo-terminals through POSIX calls; the show's programs
# are checked from tests/windows instead.
set(QELV4_LEFT_OUT
  tests/support/program_run.cpp
  tests/player/xm2wav_test.cpp)
# `ctest -L windows` (the preset's filter) runs them all.
set(QELV4_TEST_LABELS windows)
foreach(folder support data effects host player song synth textmode windows)
  add_subdirectory("${PROJECT_SOURCE_DIR}/tests/${folder}")
endforeach()
unset(QELV4_TEST_LABELS)
# The start-up bench's floor program (bench/windows/first_frame_wine.py).
if(NOT QELV4_BENCH)
  add_subdirectory("${PROJECT_SOURCE_DIR}/bench/windows" "${PROJECT_BINARY_DIR}/bench/windows")
endif()
