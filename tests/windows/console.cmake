# The console tests need a console, which Wine gives a program started in a
# terminal: they run once more, in a pseudo-terminal of their own.
find_program(QELV4_SCRIPT script)
if(CMAKE_CROSSCOMPILING AND QELV4_SCRIPT)
  add_test(NAME windows_console_in_a_terminal
           COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/in_terminal.sh" "${CMAKE_CROSSCOMPILING_EMULATOR}"
                   "$<TARGET_FILE:test_windows>" --gtest_filter=RealConsole.*:-*Skipped*
           WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
  set_tests_properties(windows_console_in_a_terminal PROPERTIES LABELS windows TIMEOUT 120)
endif()
