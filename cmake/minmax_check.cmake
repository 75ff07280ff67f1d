# kavu_minmax_check: every Windows source compiled once more with the min and max macros of a
# <windows.h> without NOMINMAX forced in front (cmake/windows_sdk_minmax.h), so that code an MSVC
# build would choke on (std::max(...), numeric_limits<T>::max()) fails here too. Only compiled,
# never linked; scripts/test.sh builds it.
file(GLOB_RECURSE kavu_windows_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*_win32.cpp
  ${PROJECT_SOURCE_DIR}/tools/*_win32.cpp
  ${PROJECT_SOURCE_DIR}/bench/*_win32.cpp
  ${PROJECT_SOURCE_DIR}/tests/*_win32.cpp
  ${PROJECT_SOURCE_DIR}/tests/*_win32_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/wine/*_probe.cpp)
add_library(kavu_minmax_check OBJECT EXCLUDE_FROM_ALL ${kavu_windows_sources})
target_include_directories(kavu_minmax_check PRIVATE
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools/kavu-send
  ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(kavu_minmax_check PRIVATE kavu_version)
if(TARGET GTest::gtest)
  target_link_libraries(kavu_minmax_check PRIVATE GTest::gtest)
endif()
if(MSVC)
  target_compile_options(kavu_minmax_check PRIVATE /FI${PROJECT_SOURCE_DIR}/cmake/windows_sdk_minmax.h)
else()
  target_compile_options(kavu_minmax_check PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/windows_sdk_minmax.h)
endif()
