# Helpers shared by the modules' CMake files.

# quorvane_test_program(<target>): what every test program of a sanitized build links besides its own.
function(quorvane_test_program target)
  if(QUORVANE_SANITIZE)
    target_link_libraries(${target} PRIVATE sanitized_process)
  endif()
endfunction()

# quorvane_add_gtest(NAME <name> SOURCES <files...> LIBRARIES <libs...> [LABELS <labels...>] [ENVIRONMENT <k=v...>])
# One GoogleTest binary, registered with ctest as one test.
function(quorvane_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBRARIES;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT QUORVANE_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gtest_main GTest::gmock)
  quorvane_test_program(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "unit;${T_LABELS}")
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# quorvane_add_fuzzer(NAME <name> SOURCES <files...> LIBRARIES <libs...> SEEDER <executable target>)
# A libFuzzer target, run for QUORVANE_FUZZ_SECONDS on a corpus that the SEEDER program writes
# (the SEEDER takes the corpus folder as its one argument). A crash, leak or sanitizer report fails.
function(quorvane_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEEDER" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT QUORVANE_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBRARIES})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set(seeds ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.seeds)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.corpus)
  add_test(NAME ${F_NAME}.seed COMMAND ${CMAKE_COMMAND} -E env $<TARGET_FILE:${F_SEEDER}> ${seeds})
  set_tests_properties(${F_NAME}.seed PROPERTIES FIXTURES_SETUP ${F_NAME}.seeds LABELS fuzz)
  add_test(NAME ${F_NAME}
           COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}> -DSEEDS=${seeds} -DWORK=${work}
                   -DSECONDS=${QUORVANE_FUZZ_SECONDS} -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  math(EXPR limit "${QUORVANE_FUZZ_SECONDS} * 3 + 120")
  set_tests_properties(${F_NAME} PROPERTIES FIXTURES_REQUIRED ${F_NAME}.seeds LABELS fuzz TIMEOUT ${limit})
endfunction()
