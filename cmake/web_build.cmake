# The web page's build (Emscripten): the generators come from a native build
# (host_tools.cmake), and a page has no files to write, so the file outputs
# (src/files) are left out and src/offline/no_files stands in for the
# offline entry and says so.
include(cmake/host_tools.cmake)
set(qelv4_skipped_children src/files)
