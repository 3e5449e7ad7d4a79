# The views over the scene: 200 labels and images redrawn where one changes, next to the engine-only frame.
darir_add_bench(views SOURCES ${CMAKE_CURRENT_LIST_DIR}/views.cpp DEPS engine)
