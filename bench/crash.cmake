# Folding custom keys into the compacted key file.
darir_add_bench(crash SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash.cpp DEPS crash)
