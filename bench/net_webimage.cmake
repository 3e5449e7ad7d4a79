# Image cache lookups: a memory hit, and a disk read decoded ready to draw.
darir_add_bench(net_webimage SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_webimage.cpp DEPS net_webimage)
