# The timeline's tests once more under their own name with the label
# `make tsan` selects (ctest -L tsan in the ThreadSanitizer build): the song
# is handed over from the loader's thread while that thread goes on making
# its instruments.
add_test(NAME host_song_loader_race_free
         COMMAND test_host --gtest_filter=ShowTimeline.*
         WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
set_tests_properties(host_song_loader_race_free PROPERTIES LABELS tsan TIMEOUT 300)
