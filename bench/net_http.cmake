# JSON POST round trips on loopback: through the request-operation manager, the HTTP session manager,
# and with libcurl directly.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
darir_add_bench(net_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_http.cpp DEPS net_http base_net_testing PkgConfig::BENCH_CURL)
