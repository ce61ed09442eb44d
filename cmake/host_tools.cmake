# The web build cannot run what it compiles (short of Node.js), so the build-time
# generators come from a build for this machine: QELV4_HOST_TOOLS names that
# build's folder (`make web` makes build/release first). Each generator is
# imported under the name the fragments in src/ use, so their commands and
# dependencies stay as they are.
set(QELV4_HOST_TOOLS "" CACHE PATH "A native build folder whose generators a cross build runs")
if(NOT QELV4_HOST_TOOLS)
  message(FATAL_ERROR "the web build needs QELV4_HOST_TOOLS, a native build folder (make build)")
endif()
foreach(tool font_compiler logo_compiler bigfont_compiler preset_compiler song_compiler
             colour_table_compiler mono_table_compiler)
  set(location "")
  foreach(candidate "${QELV4_HOST_TOOLS}/tools/${tool}/${tool}" "${QELV4_HOST_TOOLS}/src/textmode/${tool}")
    if(EXISTS "${candidate}")
      set(location "${candidate}")
    endif()
  endforeach()
  if(NOT location)
    message(FATAL_ERROR "${tool} not found under ${QELV4_HOST_TOOLS}: build it there first (make build)")
  endif()
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION "${location}")
endforeach()
