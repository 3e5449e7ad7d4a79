# Moving and drawing 10,000 sprites per frame (unbatched, batched, raw atlas quads) into a headless surface.
darir_add_bench(engine_sprites SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_sprites.cpp DEPS engine)
