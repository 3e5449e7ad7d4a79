# Moving and drawing 10,000 and 50,000 sprites per frame (batched, unbatched) into a headless surface,
# each beside the same quads moved in atlases and drawn with one call per atlas.
darir_add_bench(engine_sprites SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_sprites.cpp DEPS engine)
