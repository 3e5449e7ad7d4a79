# JSON and property-list reading and writing, and copying big values.
darir_add_bench(values SOURCES ${CMAKE_CURRENT_LIST_DIR}/values.cpp DEPS base)
