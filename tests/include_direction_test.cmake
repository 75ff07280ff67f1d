# The include direction check against a copy of the tree with one include planted at a time:
#   cmake -DKAVU_SOURCE_DIR=<tree> -DKAVU_WORK_DIR=<scratch dir> -P include_direction_test.cmake
# The copy as it is passes; each wrong include is caught, named by its file, line and text; each
# include that the direction allows passes.
cmake_minimum_required(VERSION 3.25)

set(check ${CMAKE_CURRENT_LIST_DIR}/include_direction.cmake)
set(copy ${KAVU_WORK_DIR}/tree)
file(REMOVE_RECURSE ${copy})
file(COPY ${KAVU_SOURCE_DIR}/src DESTINATION ${copy})
file(COPY ${KAVU_SOURCE_DIR}/docs/ARCHITECTURE.md DESTINATION ${copy}/docs)

# Each case: the file of src/ that gets the line | the line | what the check says of it (a part
# of its fault's text), or "passes".
set(cases
  "transmit/civ_frame.h|#include \"app/form1.h\"|\"app/form1.h\" is against the direction"
  "transmit/transmit_control.cpp|#include \"hostlink/host_link.h\"|is against the direction"
  "transmit/radio_answer.h|#include \"../app/form1.h\"|reaches out of the folder"
  "settings/conversions.cpp|#include \"serial/serial_port.h\"|is against the direction"
  "settings/memory_store.h|#include \"transmit/indicator.h\"|is against the direction"
  "serial/line_settings.cpp|#include \"settings/settings_store.h\"|is against the direction"
  "serial/line_settings.h|#include \"transmit/indicator.h\"|is against the direction"
  "hostlink/host_link.h|#include \"app/window_platform.h\"|is against the direction"
  "hostlink/host_link_setup.h|  #  include \"transmit/indicator.h\"|is against the direction"
  "serial/serial_port_win32.cpp|#include \"settings/settings_store.h\"|is against the direction"
  "app/form1.cpp|#include \"win32/utf_win32.h\"|includes the Win32 header"
  "app/controls.h|#include <windows.h>|a portable file includes <windows.h>"
  "transmit/transmit_control.cpp|#include \"settings/settings_store.h\"|passes"
  "transmit/civ_frame.h|#include \"serial/serial_port.h\"|passes"
  "app/form1.cpp|#include \"hostlink/host_link.h\"|passes"
  "app/form1.cpp|#include \"transmit/transmit_control.h\"|passes"
  "serial/serial_port_win32.cpp|#include \"win32/utf_win32.h\"|passes"
  "settings/registry_store_win32.cpp|#include <windows.h>|passes")

function(run_check result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DKAVU_SOURCE_DIR=${copy} -P ${check}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

set(faults "")
run_check(code output)
if(NOT code EQUAL 0)
  list(APPEND faults "the copy without a plant fails:\n${output}")
endif()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  set(planted ${copy}/src/${file})
  file(READ ${planted} original)
  string(REGEX MATCHALL "\n" line_ends "${original}")
  list(LENGTH line_ends count)
  math(EXPR line_number "${count} + 1")
  file(APPEND ${planted} "${line}\n")
  run_check(code output)
  file(WRITE ${planted} "${original}")
  if(expected STREQUAL "passes")
    if(NOT code EQUAL 0)
      list(APPEND faults "${line} in ${file} is allowed, but the check fails:\n${output}")
    endif()
  else()
    string(FIND "${output}" "src/${file}:${line_number}: " named)
    string(FIND "${output}" "${expected}" said)
    if(code EQUAL 0 OR named EQUAL -1 OR said EQUAL -1)
      list(APPEND faults
           "${line} in ${file} (line ${line_number}) is not caught as '${expected}':\n${output}")
    endif()
  endif()
endforeach()

# A new folder needs its row in the table.
file(MAKE_DIRECTORY ${copy}/src/extra)
run_check(code output)
file(REMOVE_RECURSE ${copy}/src/extra)
string(FIND "${output}" "src/extra/: a folder without a row" said)
if(code EQUAL 0 OR said EQUAL -1)
  list(APPEND faults "a folder without a row is not caught:\n${output}")
endif()

if(faults)
  list(JOIN faults "\n" listed)
  message(FATAL_ERROR "${listed}")
endif()
list(LENGTH cases count)
message(STATUS "include_direction: the check passes the tree and judges ${count} plants rightly")
