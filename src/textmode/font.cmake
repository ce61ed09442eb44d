# The glyph font, compiled from its text art at build time.
set(qelv4_font_art "${PROJECT_SOURCE_DIR}/assets/font/cp437_8x12.txt")
set(qelv4_font_cpp "${PROJECT_BINARY_DIR}/generated/textmode/glyph_font.cpp")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/generated/textmode")
add_custom_command(
  OUTPUT "${qelv4_font_cpp}"
  COMMAND font_compiler "${qelv4_font_art}" "${qelv4_font_cpp}"
  DEPENDS font_compiler "${qelv4_font_art}"
  COMMENT "Compiling the glyph font"
  VERBATIM)
target_sources(textmode PRIVATE "${qelv4_font_cpp}")
