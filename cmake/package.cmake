# The release zip and installer: cmake --build --preset windows --target package (windows-x86
# likewise) makes kavu-<version>-win64.zip and kavu-<version>-setup-win64.exe (win32 for the 32-bit
# build) in KAVU_RELEASE_DIR, with SHA256SUMS beside them, by scripts/pack-release.sh. The zip
# holds kavu.exe, kavu-send.exe, kavu-probe.exe, README.txt and LICENSE.txt; the installer
# (installer/kavu.nsi, compiled by makensis) installs the same files. The package is packed anew
# on every request, so its file dates always follow the commit.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(kavu_package_platform win64)
else()
  set(kavu_package_platform win32)
endif()
set(kavu_package_name kavu-${PROJECT_VERSION}-${kavu_package_platform})
set(kavu_installer_name kavu-${PROJECT_VERSION}-setup-${kavu_package_platform})
# Without it the package target stops and says which package to install.
find_program(KAVU_MAKENSIS makensis DOC "NSIS's compiler, for the installer")
set(KAVU_RELEASE_DIR ${CMAKE_BINARY_DIR}/release CACHE PATH
    "Where the release zips, the installers and their SHA256SUMS are written")

set(kavu_package_programs kavu kavu-send kavu-probe)
set(kavu_package_files)
foreach(program IN LISTS kavu_package_programs)
  list(APPEND kavu_package_files $<TARGET_FILE:${program}>)
endforeach()

add_custom_target(package
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/pack-release.sh --installer ${KAVU_MAKENSIS}
          ${kavu_package_name} ${KAVU_RELEASE_DIR} ${CMAKE_BINARY_DIR}/package ${kavu_package_files}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/installer/kavu.nsi
  COMMENT "Packing ${kavu_package_name}.zip and ${kavu_installer_name}.exe"
  VERBATIM)
add_dependencies(package ${kavu_package_programs})
add_custom_target(package-zip)  # the former name
add_dependencies(package-zip package)
