darir_add_bench(engine_actions SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_actions.cpp DEPS engine)
