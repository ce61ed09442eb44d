# The span tables of the two spinner logos, compiled from their text art.
set(qelv4_logo_art "${PROJECT_SOURCE_DIR}/assets/logos/emblem.txt"
                   "${PROJECT_SOURCE_DIR}/assets/logos/word.txt")
set(qelv4_logo_cpp "${PROJECT_BINARY_DIR}/generated/effects/logo_spans.cpp")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/generated/effects")
add_custom_command(
  OUTPUT "${qelv4_logo_cpp}"
  COMMAND logo_compiler "${qelv4_logo_cpp}" ${qelv4_logo_art}
  DEPENDS logo_compiler ${qelv4_logo_art}
  COMMENT "Compiling the span logos"
  VERBATIM)
target_sources(effects PRIVATE "${qelv4_logo_cpp}")
