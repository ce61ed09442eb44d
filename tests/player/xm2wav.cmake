# The xm2wav tests run the tool itself.
add_dependencies(test_player xm2wav)
