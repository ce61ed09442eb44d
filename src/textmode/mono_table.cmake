# The mono converter's table for the show's options, computed at build time
# from the glyph font (font.cmake, included before this fragment).
# The web build imports it from a native one instead (cmake/host_tools.cmake).
if(NOT TARGET mono_table_compiler)
add_executable(mono_table_compiler
  "${PROJECT_SOURCE_DIR}/tools/mono_table_compiler/main.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/mono_table.cpp"
  "${qelv4_font_cpp}")
# The library's headers, without the library: the generator runs before it.
target_link_libraries(mono_table_compiler PRIVATE tool_common)
target_include_directories(mono_table_compiler PRIVATE
  "${PROJECT_BINARY_DIR}/include/textmode" "${PROJECT_BINARY_DIR}/include/picture")
endif()
set(qelv4_mono_table_cpp "${PROJECT_BINARY_DIR}/generated/textmode/mono_table_data.cpp")
add_custom_command(
  OUTPUT "${qelv4_mono_table_cpp}"
  COMMAND mono_table_compiler "${qelv4_mono_table_cpp}"
  DEPENDS mono_table_compiler
  COMMENT "Computing the mono converter's table"
  VERBATIM)
target_sources(textmode PRIVATE "${qelv4_mono_table_cpp}")
