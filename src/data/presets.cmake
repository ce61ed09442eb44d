# The presets' CSYN bytes, compiled from their readable sources. The row
# order is the instrument order of the song.
set(qelv4_preset_names
  Dist1c.kef Dist1a.kef Bassdr1c.kef Chihat1h.kef Jsnare1g.kef Snare1h.kef Guit1c.kef
  Synbasc.kef Synsnd2c.kef Wrdsnd2c.kef Organ1c.kef Ohihat1b.kef String2a.kef Jdsw1c.kef
  Bassdr1g.kef)
set(qelv4_preset_sources "")
foreach(preset ${qelv4_preset_names})
  list(APPEND qelv4_preset_sources "${PROJECT_SOURCE_DIR}/assets/presets/${preset}.txt")
endforeach()
set(qelv4_presets_cpp "${PROJECT_BINARY_DIR}/generated/data/builtin_presets.cpp")
if(NOT TARGET preset_compiler)
  # Until the preset compiler exists the rows stay empty.
  file(WRITE "${qelv4_presets_cpp}.stub" "#include \"data/builtin_presets.h\"\nconst char* const builtin_preset_names[builtin_preset_count] = {};\nconst uint8_t* const builtin_preset_data[builtin_preset_count] = {};\nconst int32_t builtin_preset_size[builtin_preset_count] = {};\n")
  configure_file("${qelv4_presets_cpp}.stub" "${qelv4_presets_cpp}" COPYONLY)
else()
  add_custom_command(
    OUTPUT "${qelv4_presets_cpp}"
    COMMAND preset_compiler "${qelv4_presets_cpp}" ${qelv4_preset_sources}
    DEPENDS preset_compiler ${qelv4_preset_sources}
    COMMENT "Compiling the synthesiser presets"
    VERBATIM)
endif()
target_sources(data PRIVATE "${qelv4_presets_cpp}")
