# GoogleTest from Debian's googletest source package, built with the project's own compiler
# (so the MinGW cross build gets a Windows GoogleTest too).
set(KAVU_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${KAVU_GOOGLETEST_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${KAVU_GOOGLETEST_DIR}: run scripts/setup.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# Its warnings are not ours to mend: they do not stop the build.
set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
add_subdirectory(${KAVU_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
include(GoogleTest)
