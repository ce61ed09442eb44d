# The built-in song: the score compiled into XM bytes and packed.
file(GLOB qelv4_song_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/assets/song/*")
set(qelv4_song_cpp "${PROJECT_BINARY_DIR}/generated/data/builtin_song.cpp")
add_custom_command(
  OUTPUT "${qelv4_song_cpp}"
  COMMAND song_compiler "${qelv4_song_cpp}" "${PROJECT_SOURCE_DIR}/assets/song"
  DEPENDS song_compiler ${qelv4_song_sources}
  COMMENT "Compiling and packing the song"
  VERBATIM)
target_sources(data PRIVATE "${qelv4_song_cpp}")
