# The preset compiler's source reader is tested here with the synthesiser's
# own reader on the other side of the bytes.
target_sources(test_synth PRIVATE "${PROJECT_SOURCE_DIR}/tools/preset_compiler/preset_source.cpp")
target_include_directories(test_synth PRIVATE "${PROJECT_SOURCE_DIR}/tools/preset_compiler")
