# Run by the test test_skip_names: every name of SENTROVA_TEST_SKIP must be a
# suite or case of some test program of the tree. Each program's list of the
# names it has was written when CTest read the tests (SentrovaSuiteTests.cmake).
#   NAMES     the left-out names, separated by |
#   PROGRAMS  the test programs, separated by |
#   DIR       where the programs' lists are
string(REPLACE "|" ";" names "${NAMES}")
string(REPLACE "|" ";" programs "${PROGRAMS}")
set(found)
foreach(program IN LISTS programs)
  if(EXISTS "${DIR}/${program}.matched")
    file(STRINGS "${DIR}/${program}.matched" lines)
    list(APPEND found ${lines})
  endif()
endforeach()
set(stale)
foreach(name IN LISTS names)
  if(NOT name STREQUAL "")
    list(FIND found "${name}" at)
    if(at EQUAL -1)
      list(APPEND stale "${name}")
    endif()
  endif()
endforeach()
if(stale)
  string(REPLACE ";" ", " stale "${stale}")
  message(FATAL_ERROR "SENTROVA_TEST_SKIP names what no test program built in this tree has "
                      "(renamed or removed, or its program is not built here): ${stale}. "
                      "Correct the list (.ci/run) so that it leaves out the tests it means to.")
endif()
list(LENGTH names count)
message(STATUS "all ${count} left-out names are tests of this tree")
