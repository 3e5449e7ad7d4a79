darir_add_bench(threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/threads.cpp DEPS base)
