# The colour converter's lookup table, computed at build time.
set(qelv4_colour_table_cpp "${PROJECT_BINARY_DIR}/generated/textmode/colour_table_data.cpp")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/generated/textmode")
add_custom_command(
  OUTPUT "${qelv4_colour_table_cpp}"
  COMMAND colour_table_compiler "${qelv4_colour_table_cpp}"
  DEPENDS colour_table_compiler
  COMMENT "Computing the colour converter's table"
  VERBATIM)
target_sources(textmode PRIVATE "${qelv4_colour_table_cpp}")
