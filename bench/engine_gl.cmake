# The per-draw cost of the GL state cache and the uniform-value cache, and a cached file lookup.
darir_add_bench(engine_gl SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_gl.cpp DEPS engine)
