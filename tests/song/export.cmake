# The exported standalone module is checked against the built-in song.
target_link_libraries(test_song PRIVATE offline)
