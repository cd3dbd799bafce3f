# A headless run with the diagnostic log on runs on the real clock: its log lines carry
# today's date (not the virtual clock's 1970/1/1).
#   TOOL    the program
#   SCRIPT  the script that drives it
#   DIR     a scratch folder (emptied first)
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/profile" "${DIR}/tmp")
file(CHMOD "${DIR}/tmp" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE "${DIR}/profile/7010_7410_M840_845_850 Tool.ini" "[General]\nWRITELOG=1\n")
string(TIMESTAMP before "%Y/%m/%d")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${DIR}/tmp" "XDG_RUNTIME_DIR=${DIR}"
                        "${TOOL}" --headless --virtual-scanner QF-7410A --profile-dir "${DIR}/profile"
                        --script "${SCRIPT}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
string(TIMESTAMP after "%Y/%m/%d")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "exit code ${code}\nstdout:\n${out}\nstderr:\n${err}")
endif()
file(READ "${DIR}/tmp/KorvoTool.log" log)
# The log writes the date as "%4d/%2d/%2d": month and day padded with a blank, not a zero.
set(stamps)
foreach(day IN ITEMS "${before}" "${after}")
  string(REGEX REPLACE "/0([0-9])" "/ \\1" day "${day}")
  list(APPEND stamps "${day}")
endforeach()
string(REGEX MATCH "^[^\r\n]*" first "${log}")
set(dated FALSE)
foreach(stamp IN LISTS stamps)
  string(FIND "${first}" "${stamp} " at)
  if(at EQUAL 0)
    set(dated TRUE)
  endif()
endforeach()
if(NOT dated)
  message(FATAL_ERROR "the log's first line is not stamped with today's date (${stamps}):\n${log}")
endif()
string(FIND "${log}" "User = SERVICE" role)
if(role EQUAL -1)
  message(FATAL_ERROR "the log has no role line:\n${log}")
endif()
