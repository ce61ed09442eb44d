# The stand-in libasound the sound tests load in place of the real one.
add_library(asound_stand_in SHARED asound_stand_in/asound_stand_in.cpp)
set_target_properties(asound_stand_in PROPERTIES PREFIX "")
target_link_libraries(asound_stand_in PRIVATE Threads::Threads)
add_dependencies(test_sound asound_stand_in qelv4)
target_compile_definitions(test_sound PRIVATE QELV4_STAND_IN_LIBRARY="$<TARGET_FILE:asound_stand_in>")
# The device against every stand-in behaviour once more under its own name,
# with the label `make tsan` selects (ctest -L tsan in the ThreadSanitizer
# build): the writer, the watcher, the opens and the feeder hand data across
# threads, and abandoned threads must not race with what stays.
add_test(NAME sound_device_race_free
         COMMAND test_sound --gtest_filter=StandIn/*:DeviceOpen.*
         WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
set_tests_properties(sound_device_race_free PROPERTIES LABELS tsan TIMEOUT 300)
