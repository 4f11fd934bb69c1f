# cmake -DROOT=... -P source_guards.cmake
# Rules for the suite's own sources that keep it safe to run beside other suites and users:
# - no literal temporary path: scratch files go below $TMPDIR (one helper holds the fallback);
# - no signal to a QProcess's pid straight from processId(): once the child has ended it is 0,
#   and kill(0, ...) reaches ctest's whole process group.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.qml ${ROOT}/tests/*.sh
  ${ROOT}/tools/*.cpp ${ROOT}/tools/*.h)
set(faults "")
foreach(source ${sources})
  file(STRINGS ${ROOT}/${source} lines REGEX "[\"'](/var)?/tmp[/\"']")
  if(lines AND NOT source STREQUAL "tests/support/temp_path.h")
    string(APPEND faults "\n  ${source}: a literal temporary path: ${lines}")
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "kill\\([^;]*processId\\(\\)")
  if(lines)
    string(APPEND faults "\n  ${source}: signals processId() unchecked: ${lines}")
  endif()
endforeach()
list(LENGTH sources count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} sources found below ${ROOT}: the scan looked in the wrong place")
endif()
if(faults)
  message(FATAL_ERROR "rules broken:${faults}")
endif()
message(STATUS "${count} sources keep the rules")
