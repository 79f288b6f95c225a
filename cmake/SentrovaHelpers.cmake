# sentrova_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable; each test case becomes its own CTest test.
function(sentrova_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "SENTROVA_TEST_MEDIA=${CMAKE_BINARY_DIR}/test-media")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# sentrova_add_bench(<name> SOURCES ... [LIBS ...])
# A Google Benchmark executable, also run briefly by CTest (label "bench").
function(sentrova_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  if(SENTROVA_TESTS)
    target_link_libraries(${name} PRIVATE test_support)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.05 ${B_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 600 RUN_SERIAL TRUE
      ENVIRONMENT "SENTROVA_TEST_MEDIA=${CMAKE_BINARY_DIR}/test-media")
  endif()
endfunction()

# sentrova_add_fuzz(<name> SOURCES ... [LIBS ...])
# A libFuzzer target; .ci/run runs every binary in ${CMAKE_BINARY_DIR}/fuzz-bin
# for a short, bounded time, seeded from fuzz/corpus/<name> when it exists.
function(sentrova_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
endfunction()

# Adds every listed subdirectory that exists and has a CMakeLists.txt.
function(sentrova_add_existing_subdirs)
  foreach(d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
