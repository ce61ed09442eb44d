# The built-in song: the score compiled into XM bytes and packed.
file(GLOB qelv4_song_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/assets/song/*")
set(qelv4_song_cpp "${PROJECT_BINARY_DIR}/generated/data/builtin_song.cpp")
if(NOT TARGET song_compiler)
  # Until the song compiler exists the packed song is empty.
  file(WRITE "${qelv4_song_cpp}.stub" "#include \"data/builtin_song.h\"\nconst uint8_t packed_song[1] = {0};\nconst int32_t packed_song_size = 0;\n")
  configure_file("${qelv4_song_cpp}.stub" "${qelv4_song_cpp}" COPYONLY)
else()
  add_custom_command(
    OUTPUT "${qelv4_song_cpp}"
    COMMAND song_compiler "${qelv4_song_cpp}" "${PROJECT_SOURCE_DIR}/assets/song"
    DEPENDS song_compiler ${qelv4_song_sources}
    COMMENT "Compiling and packing the song"
    VERBATIM)
endif()
target_sources(data PRIVATE "${qelv4_song_cpp}")
