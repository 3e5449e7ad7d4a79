# What an asynchronous texture load costs the director's thread: the upload of a decoded picture.
darir_add_bench(engine_textures SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_textures.cpp DEPS engine)
