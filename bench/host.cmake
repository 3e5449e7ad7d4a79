# Image decoding and premultiplying (texture loading), and reading a frame back.
darir_add_bench(host SOURCES ${CMAKE_CURRENT_LIST_DIR}/host.cpp DEPS host)
