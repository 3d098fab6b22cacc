# Compares the scenarios the bench registers with those CTest runs.
execute_process(COMMAND wine ${BUILD}/hostbench.exe --list
  OUTPUT_VARIABLE listed RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "hostbench --list failed: ${rc}")
endif()
string(REPLACE "\r" "" listed "${listed}")
string(REPLACE "\n" ";" listed "${listed}")
list(FILTER listed EXCLUDE REGEX "^$")
# Benchmarks run through scripts/bench.sh, not CTest.
list(FILTER listed EXCLUDE REGEX "^benchmark_")
list(SORT listed)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "bench scenarios: ${listed}\nCTest scenarios: ${expected}")
endif()
