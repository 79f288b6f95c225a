# sentrova_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [DISPLAY]
#                   [RUNNER command...])
# One GoogleTest executable; each test case becomes its own CTest test,
# named <name>.<Suite>.<Case>. DISPLAY: the program shows widgets, so it runs
# through scripts/with-display.sh (a virtual X server when DISPLAY is unset)
# and finds in SENTROVA_SCREENSHOTS the folder for the screenshots it keeps.
# RUNNER: a command the program runs under (after the display's), such as
# scripts/with-keyring.sh for a Secret Service of its own. With SENTROVA_TEST_PER_SUITE, each suite
# becomes one, named <name>.<Suite>, that runs its cases in one process
# (TIMEOUT then bounds each case: the suite gets their sum), and the suites
# and cases named in SENTROVA_TEST_SKIP are left out (test_skip_names fails
# when a name there matches nothing).
function(sentrova_add_test name)
  cmake_parse_arguments(T "DISPLAY" "TIMEOUT" "SOURCES;LIBS;LABELS;RUNNER" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # The test sources are mostly the test framework's templates: a lighter
  # optimisation compiles them markedly faster, while the libraries under test
  # and the peers keep the build type's.
  if(NOT SENTROVA_TEST_OPTIMIZE STREQUAL "")
    target_compile_options(${name} PRIVATE ${SENTROVA_TEST_OPTIMIZE})
  endif()
  if(SENTROVA_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${SENTROVA_UNITY_TESTS_BATCH})
    # gcc takes a fixture in an anonymous namespace of an included file for one
    # shared between files; each file's fixtures are its own here.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  set(env "SENTROVA_TEST_MEDIA=${CMAKE_BINARY_DIR}/test-media")
  set(runner)
  if(T_DISPLAY)
    list(APPEND env "SENTROVA_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots")
    set(runner bash ${PROJECT_SOURCE_DIR}/scripts/with-display.sh)
  endif()
  list(APPEND runner ${T_RUNNER})
  if(runner)
    # gtest_discover_tests puts the emulator before the program, both to list
    # its cases and to run them.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
  endif()
  # gtest_discover_tests splits a list in a property's value into separate
  # arguments: each variable goes in a property of its own.
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "SENTROVA_TEST_MEDIA=${CMAKE_BINARY_DIR}/test-media")
  if(T_DISPLAY)
    list(APPEND props ENVIRONMENT_MODIFICATION "SENTROVA_SCREENSHOTS=set:${CMAKE_BINARY_DIR}/screenshots")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(name MATCHES "^(sysutils|streaming|textprotocols|devices|datawrapper|agents|core|sdk|classes|bridge|store)_")
    set_property(GLOBAL APPEND PROPERTY SENTROVA_THREADED_TESTS ${name})
  endif()
  if(SENTROVA_TEST_PER_SUITE)
    # Read by CTest when it runs: lists the program's suites then (as
    # gtest_discover_tests does with its cases), so a case added to the
    # sources needs no new configure.
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(_exe [==[$<TARGET_FILE:${name}>]==])
set(_prefix [==[${name}]==])
set(_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(_timeout ${T_TIMEOUT})
set(_env [==[${env}]==])
set(_runner [==[${runner}]==])
set(_labels [==[${T_LABELS}]==])
set(_skip [==[${SENTROVA_TEST_SKIP}]==])
set(_matchfile [==[${CMAKE_BINARY_DIR}/test-skip/${name}.matched]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/SentrovaSuiteTests.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    set_property(GLOBAL APPEND PROPERTY SENTROVA_SUITE_TEST_PROGRAMS ${name})
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

# sentrova_add_test_folder(<name> [LIBS ...] [SOURCES ...] [LABELS ...] [TIMEOUT s] [RECURSE] [DISPLAY])
# The test program of one folder: every test_*.cpp beside the calling
# CMakeLists.txt (and below it with RECURSE) goes into one executable <name>,
# so a test file added to the folder is picked up at the next build. Each file
# keeps its helpers in an anonymous namespace, since they now share a link.
function(sentrova_add_test_folder name)
  cmake_parse_arguments(T "RECURSE;DISPLAY" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_RECURSE)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  else()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  endif()
  list(SORT tests)
  set(extra)
  if(T_TIMEOUT)
    list(APPEND extra TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_LABELS)
    list(APPEND extra LABELS ${T_LABELS})
  endif()
  if(T_DISPLAY)
    list(APPEND extra DISPLAY)
  endif()
  sentrova_add_test(${name} SOURCES ${tests} ${T_SOURCES} LIBS ${T_LIBS} ${extra})
endfunction()

# sentrova_add_bench(<name> SOURCES ... [LIBS ...] [ARGS ...])
# A Google Benchmark executable, also run by CTest under the label "bench":
# a short smoke run after the tests (scripts/test.sh), whose figures are
# printed but do not decide the outcome.
function(sentrova_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  if(SENTROVA_TESTS)
    target_link_libraries(${name} PRIVATE test_support)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=${SENTROVA_BENCH_MIN_TIME} --benchmark_color=false ${B_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 600
      ENVIRONMENT "SENTROVA_TEST_MEDIA=${CMAKE_BINARY_DIR}/test-media")
  endif()
endfunction()

# sentrova_add_fuzz(<name> SOURCES ... [LIBS ...])
# A libFuzzer target; scripts/fuzz.sh runs every binary in
# ${CMAKE_BINARY_DIR}/fuzz-bin within one shared time budget, starting from
# fuzz/corpus/<name> (hand-made seeds) and fuzz/kept/<name> (the corpus kept
# in the repository, refreshed by merging).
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

# sentrova_unity_libraries(<dir>)
# With SENTROVA_UNITY_LIBS: every library declared in <dir> and below compiles
# its sources in combined units of SENTROVA_UNITY_LIBS_BATCH files. A
# library's files share most of their headers (Qt, the engine's records, the
# generated SOAP types), which are then parsed once per unit instead of once
# per file. Sources marked SKIP_UNITY_BUILD_INCLUSION (the generated SOAP
# serializers, see engine/soap) stay units of their own. Test programs keep
# SENTROVA_UNITY_TESTS.
function(sentrova_unity_libraries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
        UNITY_BUILD_BATCH_SIZE ${SENTROVA_UNITY_LIBS_BATCH})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    sentrova_unity_libraries(${d})
  endforeach()
endfunction()
