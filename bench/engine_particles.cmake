# One particle system of 10,000 particles simulated and drawn per frame into a headless surface, beside
# the same particles moved by hand and drawn from one atlas.
if(TARGET engine_extras)
  darir_add_bench(engine_particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_particles.cpp DEPS engine_extras engine)
endif()
