# Tests include their helpers as "support/xm_writer.h".
target_include_directories(test_support PUBLIC "${PROJECT_SOURCE_DIR}/tests")
