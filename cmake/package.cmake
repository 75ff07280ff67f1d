# The release zip, kavu-<version>.zip beside the programs: kavu.exe, kavu-send.exe and the README
# in one folder of the same name. The version is the project's, as in kavu.exe's version resource.
# Built on request only: cmake --build --preset windows --target package-zip
set(kavu_package_name kavu-${PROJECT_VERSION})
if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(kavu_package_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  set(kavu_package_dir ${CMAKE_BINARY_DIR})
endif()
set(kavu_package_zip ${kavu_package_dir}/${kavu_package_name}.zip)
set(kavu_package_staging ${CMAKE_BINARY_DIR}/package)

add_custom_command(
  OUTPUT ${kavu_package_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${kavu_package_staging}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kavu_package_staging}/${kavu_package_name}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kavu> $<TARGET_FILE:kavu-send>
          ${PROJECT_SOURCE_DIR}/README.md ${kavu_package_staging}/${kavu_package_name}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${kavu_package_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${kavu_package_staging}
          ${CMAKE_COMMAND} -E tar cf ${kavu_package_zip} --format=zip ${kavu_package_name}
  DEPENDS kavu kavu-send ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Packing ${kavu_package_name}.zip"
  VERBATIM)
add_custom_target(package-zip DEPENDS ${kavu_package_zip})
