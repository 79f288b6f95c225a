# Read by CTest (see sentrova_add_test with SENTROVA_TEST_PER_SUITE): lists the
# test program's cases and adds one CTest test per GoogleTest suite, which runs
# all the suite's cases in one process. The caller sets:
#   _exe _prefix _workdir _timeout _env _labels _skip _matchfile _runner
# _runner (may be empty) goes before the program when a suite runs: the
# with-display script for programs that show widgets. Listing the cases needs
# no display.
# _skip names suites or cases (without their suite; a parameterised case also
# by the name before its "/") that are not run. The names of _skip that this
# program has go to _matchfile, where test_skip_names looks for every name.
file(WRITE "${_matchfile}" "")
if(NOT EXISTS "${_exe}")
  add_test("${_prefix}_NOT_BUILT" "${_exe}")
  return()
endif()
execute_process(COMMAND "${_exe}" --gtest_list_tests --gtest_also_run_disabled_tests
  WORKING_DIRECTORY "${_workdir}" TIMEOUT 60
  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(WARNING "${_exe} --gtest_list_tests failed (${_rc}): ${_out}${_err}")
  add_test("${_prefix}_LIST_FAILED" "${_exe}" --gtest_list_tests)
  return()
endif()

string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_suites)
set(_suite "")
set(_matched)
foreach(_line IN LISTS _lines)
  # Drop the "# GetParam() = ..." and "# TypeParam = ..." remarks.
  string(REGEX REPLACE "[ ]*#.*$" "" _line "${_line}")
  if(_line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
    set(_suite "${CMAKE_MATCH_1}")
    list(FIND _skip "${_suite}" _at)
    if(_at GREATER -1)
      list(APPEND _matched "${_suite}")
      set(_suite "")
    else()
      list(APPEND _suites "${_suite}")
      set("_n_${_suite}" 0)
      set("_not_${_suite}" "")
    endif()
  elseif(_line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)$")
    if(_suite STREQUAL "")
      continue()
    endif()
    set(_case "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "/.*$" "" _base "${_case}")
    list(FIND _skip "${_case}" _at)
    list(FIND _skip "${_base}" _at_base)
    if(_at GREATER -1)
      list(APPEND _matched "${_case}")
    endif()
    if(_at_base GREATER -1)
      list(APPEND _matched "${_base}")
    endif()
    if(_at GREATER -1 OR _at_base GREATER -1)
      list(APPEND "_not_${_suite}" "${_suite}.${_case}")
    else()
      math(EXPR "_n_${_suite}" "${_n_${_suite}} + 1")
    endif()
  endif()
  # Anything else is the program's own start-up output.
endforeach()
string(REPLACE ";" "\n" _matched "${_matched}")
file(WRITE "${_matchfile}" "${_matched}\n")

foreach(_suite IN LISTS _suites)
  if(_n_${_suite} EQUAL 0)
    continue()
  endif()
  set(_filter "${_suite}.*")
  if(NOT "${_not_${_suite}}" STREQUAL "")
    string(REPLACE ";" ":" _not "${_not_${_suite}}")
    string(APPEND _filter "-${_not}")
  endif()
  # Each case keeps its own time limit: the suite's is their sum, up to a
  # quarter of an hour (a hung case is not waited for much longer than alone).
  math(EXPR _limit "${_timeout} * ${_n_${_suite}}")
  if(_limit GREATER 900 AND _timeout LESS 900)
    set(_limit 900)
  endif()
  set(_name "${_prefix}.${_suite}")
  add_test("${_name}" ${_runner} "${_exe}" "--gtest_filter=${_filter}" --gtest_also_run_disabled_tests)
  set_tests_properties("${_name}" PROPERTIES WORKING_DIRECTORY "${_workdir}" TIMEOUT ${_limit}
    ENVIRONMENT "${_env}")
  if(NOT "${_labels}" STREQUAL "")
    set_tests_properties("${_name}" PROPERTIES LABELS "${_labels}")
  endif()
endforeach()
