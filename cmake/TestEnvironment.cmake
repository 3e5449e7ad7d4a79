# Read by ctest before it runs any test of the build tree: tests never need a display or a sound
# card, so they get the offscreen video and null audio drivers unless the caller chose others.
if(NOT DEFINED ENV{SDL_VIDEODRIVER})
  set(ENV{SDL_VIDEODRIVER} offscreen)
endif()
if(NOT DEFINED ENV{ALSOFT_DRIVERS})
  set(ENV{ALSOFT_DRIVERS} null)
endif()
# Web pages under tests have no accessibility bus to talk to.
if(NOT DEFINED ENV{NO_AT_BRIDGE})
  set(ENV{NO_AT_BRIDGE} 1)
endif()
# No shader cache on disk: a test must not depend on what earlier runs left in the user's cache, and
# the sanitizer build's leak checker stumbles over the thread-local storage the cache's loading leaves.
if(NOT DEFINED ENV{MESA_SHADER_CACHE_DISABLE})
  set(ENV{MESA_SHADER_CACHE_DISABLE} true)
endif()
# The sanitizer runtime keeps no record of dynamically loaded libraries' thread-local blocks: its
# guess at their bounds can be garbage, which kills the leak checker (see scripts/test).
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "detect_leaks=1:intercept_tls_get_addr=0")
endif()
# The thread sanitizer build passes over what system libraries do inside themselves (cmake/tsan.supp).
if(NOT DEFINED ENV{TSAN_OPTIONS})
  set(ENV{TSAN_OPTIONS} "suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp:second_deadlock_stack=1")
endif()
# The leak checker of the sanitizer build ignores what system libraries keep on purpose.
if(NOT DEFINED ENV{LSAN_OPTIONS})
  set(ENV{LSAN_OPTIONS} "suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
endif()
# The cross-promotion and analytics servers of the game's library are a closed local port in tests.
if(NOT DEFINED ENV{SproutKitBaseURL})
  set(ENV{SproutKitBaseURL} "http://127.0.0.1:9/api/")
endif()
if(NOT DEFINED ENV{TallyServerURL})
  set(ENV{TallyServerURL} "http://127.0.0.1:9")
endif()
