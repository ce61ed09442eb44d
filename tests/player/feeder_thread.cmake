# The thread hand-shake test once more under its own name with the label
# `make tsan` selects (ctest -L tsan in the ThreadSanitizer build).
add_test(NAME player_feeder_thread_race_free
         COMMAND test_player --gtest_filter=FeederThread.*
         WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
set_tests_properties(player_feeder_thread_race_free PROPERTIES LABELS tsan TIMEOUT 300)
