# Moving and drawing 10,000 unbatched sprites per frame into a headless surface.
darir_add_bench(engine_sprites SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_sprites.cpp DEPS engine)
