# Playing effects through the sound engine's source groups, and the faders' curves.
darir_add_bench(audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio.cpp DEPS audio)
