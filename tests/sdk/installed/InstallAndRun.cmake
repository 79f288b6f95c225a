# Installs the interface's component of the build tree into PREFIX, compiles
# SOURCE with COMPILER to the language STANDARD against the installed headers,
# links it to the installed library and runs it, through RUNNER when one is
# given (a program that runs its arguments beside a fake server).
# -DBUILD_DIR= -DPREFIX= -DLIBDIR= -DINCLUDEDIR= -DCOMPILER= -DSTANDARD= -DFLAGS= -DLIBS= -DSOURCE= [-DRUNNER=]
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component sdk --prefix ${PREFIX}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing the interface failed: ${result}")
endif()
foreach(installed ${INCLUDEDIR}/rosdk.h ${INCLUDEDIR}/rosdk.hpp ${LIBDIR}/librosdk.so)
  if(NOT EXISTS ${PREFIX}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

separate_arguments(flags UNIX_COMMAND "${FLAGS}")
separate_arguments(libs UNIX_COMMAND "${LIBS}")
set(program ${PREFIX}/program)
execute_process(COMMAND ${COMPILER} -std=${STANDARD} -pedantic-errors -Wall -Wextra -Werror ${flags}
    -I${PREFIX}/${INCLUDEDIR} ${SOURCE} -L${PREFIX}/${LIBDIR} -lrosdk -Wl,-rpath,${PREFIX}/${LIBDIR} ${libs} -o ${program}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the ${STANDARD} program did not build: ${result}")
endif()
execute_process(COMMAND ${RUNNER} ${program} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the ${STANDARD} program failed: ${result}")
endif()
