# An asynchronous texture load after decoding: the layout on the loading queue, the upload on the director's thread.
darir_add_bench(engine_textures SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_textures.cpp DEPS engine)
