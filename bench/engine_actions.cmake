darir_add_bench(engine_actions SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_actions.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_actions_floor.cpp DEPS engine)
# The floor's loop and step on cache-line boundaries: placed where the linker happened to put them, the
# floor's time moved by a tenth between builds whose engine changed elsewhere (2.2 to 2.9 ns an action).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/engine_actions.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_actions_floor.cpp
  PROPERTIES COMPILE_OPTIONS "-falign-functions=64;-falign-loops=64")
