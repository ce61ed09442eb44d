# The presets' CSYN bytes, compiled from their readable sources, and the one
# list of the song's instruments: instrument i plays the preset named at
# position i. A preset may serve more than one instrument (the snare does);
# each source is compiled once, in the order of its first use.
set(qelv4_instrument_presets
  Dist1c.kef Dist1a.kef Bassdr1c.kef Chihat1h.kef Jsnare1g.kef Snare1h.kef Guit1c.kef
  Synbasc.kef Synsnd2c.kef Wrdsnd2c.kef Organ1c.kef Ohihat1b.kef String2a.kef Jdsw1c.kef
  Bassdr1g.kef Jsnare1g.kef)
set(qelv4_preset_names ${qelv4_instrument_presets})
list(REMOVE_DUPLICATES qelv4_preset_names)

# data/instrument_presets.h: the list for the C++ side (the file table, the
# song checker, the reports), written at configure time.
set(qelv4_instrument_rows "")
foreach(preset ${qelv4_instrument_presets})
  list(FIND qelv4_preset_names ${preset} index)
  string(APPEND qelv4_instrument_rows "    {\"${preset}\", ${index}},\n")
endforeach()
list(LENGTH qelv4_instrument_presets qelv4_instrument_count)
list(LENGTH qelv4_preset_names qelv4_preset_count)
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/data/instrument_presets.h" @ONLY CONTENT
"// Generated from src/data/presets.cmake; do not edit.
// The song's instruments in order: the preset file each one plays, and that
// preset's row in the built-in preset tables (data/builtin_presets.h).
#pragma once

struct InstrumentPreset {
  const char* file;  // \"Dist1c.kef\"
  int preset;        // row of builtin_preset_names / _data / _size
};

constexpr int instrument_preset_count = @qelv4_instrument_count@;
constexpr int distinct_preset_count = @qelv4_preset_count@;

constexpr InstrumentPreset instrument_presets[instrument_preset_count] = {
@qelv4_instrument_rows@};
")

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
