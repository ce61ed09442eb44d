# The end-to-end tests start the real program.
add_dependencies(test_platform qelv4)
