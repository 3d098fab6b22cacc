# tervanix_scenario(NAME [LOCALE locale] [LABELS label...])
# One run of the host bench in a folder of its own, since one start patches
# the bench for good.
set(TERVANIX_SCENARIOS "" CACHE INTERNAL "")
function(tervanix_scenario name)
  cmake_parse_arguments(ARG "" "LOCALE;TIMEOUT" "LABELS" ${ARGN})
  set(locale "${ARG_LOCALE}")
  if(NOT locale)
    set(locale "C.UTF-8")
  endif()
  set(timeout "${ARG_TIMEOUT}")
  if(NOT timeout)
    set(timeout 120)
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/bench/run-scenario.sh ${CMAKE_BINARY_DIR} ${name} ${locale})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS "bench;${ARG_LABELS}"
    FIXTURES_REQUIRED wineprefix)
  set(TERVANIX_SCENARIOS ${TERVANIX_SCENARIOS} ${name} CACHE INTERNAL "")
endfunction()
