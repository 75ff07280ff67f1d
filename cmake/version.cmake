# The version every program of the release prints for --version, taken from project(): one
# generated header, kavu_version.h, through the interface library kavu_version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/kavu_version.h
               @ONLY)
add_library(kavu_version INTERFACE)
target_include_directories(kavu_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
