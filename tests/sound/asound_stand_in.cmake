# The stand-in libasound the sound tests load in place of the real one.
add_library(asound_stand_in SHARED asound_stand_in/asound_stand_in.cpp)
set_target_properties(asound_stand_in PROPERTIES PREFIX "")
target_link_libraries(asound_stand_in PRIVATE Threads::Threads)
add_dependencies(test_sound asound_stand_in qelv4)
target_compile_definitions(test_sound PRIVATE QELV4_STAND_IN_LIBRARY="$<TARGET_FILE:asound_stand_in>")
