darir_add_bench(text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text.cpp DEPS base)
