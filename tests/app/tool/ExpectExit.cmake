# Runs a program and checks its exit code and what it says on standard error.
#   TOOL           the program
#   ARGS           its arguments, separated by |
#   UNSET          environment variables to remove, separated by |
#   EXPECT_CODE    the exit code it must end with
#   EXPECT_STDERR  a regular expression its standard error must match
string(REPLACE "|" ";" args "${ARGS}")
set(env_args)
if(UNSET)
  string(REPLACE "|" ";" unset_list "${UNSET}")
  foreach(name IN LISTS unset_list)
    list(APPEND env_args "--unset=${name}")
  endforeach()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_args} "${TOOL}" ${args}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code STREQUAL "${EXPECT_CODE}")
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECT_CODE}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT err MATCHES "${EXPECT_STDERR}")
  message(FATAL_ERROR "standard error does not match \"${EXPECT_STDERR}\":\n${err}")
endif()
