# Runs one libFuzzer target for a bounded time over a fresh copy of its seed corpus, and says how
# many inputs a second it tried.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix=${WORK}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
get_filename_component(name ${FUZZER} NAME)
if(NOT rc EQUAL 0)
  message("${out}")
  message(FATAL_ERROR "fuzz target ${FUZZER} found a fault (exit ${rc}); the input is in ${WORK}")
endif()
string(REGEX MATCH "stat::number_of_executed_units: *([0-9]+)" runs "${out}")
set(runs ${CMAKE_MATCH_1})
string(REGEX MATCH "stat::average_exec_per_sec: *([0-9]+)" rate "${out}")
message("${name}: ${runs} inputs in ${SECONDS} s, ${CMAKE_MATCH_1} inputs/s")
