darir_add_bench(engine_actions SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_actions.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_actions_floor.cpp DEPS engine)
