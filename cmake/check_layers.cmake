# Run by the build (the layer_check target) on every build: the include rules
# that the include roots cannot enforce by themselves.
#  - No relative include ("../host/x.h") anywhere in src/: it would reach a
#    library's folder without linking it, past the layers.
#  - Operating-system headers only in src/platform/ (each platform's folder)
#    and src/files/ (the file system calls the outputs need): the show's
#    logic builds unchanged for every platform.
# cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
set(os_headers
  "unistd\\.h" "fcntl\\.h" "poll\\.h" "termios\\.h" "dlfcn\\.h" "pthread\\.h"
  "sched\\.h" "signal\\.h" "sys/[a-z_]+\\.h" "windows\\.h" "mmsystem\\.h"
  "conio\\.h" "io\\.h" "emscripten[a-z_/]*\\.h")
list(JOIN os_headers "|" os_pattern)
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}/src")
endif()
set(faults "")
foreach(source ${sources})
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "#[ \t]*include[ \t]*\"\\.\\.?/")
      string(APPEND faults "  ${name}: ${line} (include by the library's folder, and link it)\n")
    elseif(line MATCHES "#[ \t]*include[ \t]*<(${os_pattern})>"
           AND NOT name MATCHES "^src/(platform|files)/")
      string(APPEND faults "  ${name}: ${line} (operating-system headers belong in src/platform/)\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes that break the layers:\n${faults}")
endif()
