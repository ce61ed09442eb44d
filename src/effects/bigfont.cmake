# The big font's image, compiled from the glyph art in assets/bigfont.
file(GLOB qelv4_bigfont_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/assets/bigfont/*.txt")
list(SORT qelv4_bigfont_sources)
set(qelv4_bigfont_cpp "${PROJECT_BINARY_DIR}/generated/effects/bigfont_image.cpp")
add_custom_command(
  OUTPUT "${qelv4_bigfont_cpp}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/generated/effects"
  COMMAND bigfont_compiler "${qelv4_bigfont_cpp}" ${qelv4_bigfont_sources}
  DEPENDS bigfont_compiler ${qelv4_bigfont_sources}
  COMMENT "Compiling the big font"
  VERBATIM)
target_sources(effects PRIVATE "${qelv4_bigfont_cpp}")
