# One library per subsystem of src/, with the dependencies of docs/ARCHITECTURE.md:
#   settings, serial, win32: none;  transmit: settings, serial;  hostlink: none;
#   app: all of them.
# A subsystem's headers are reachable, as "<subsystem>/<header>", only through its own library:
# its include root in the build tree holds one entry, a link to src/<subsystem>. A library sees
# the roots of what it links and nothing else, so an include against the direction fails to
# build ("No such file or directory").
set(KAVU_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

function(kavu_include_root target subsystem)
  set(root ${KAVU_INCLUDE_ROOTS}/${subsystem})
  set(source ${PROJECT_SOURCE_DIR}/src/${subsystem})
  if(NOT IS_SYMLINK ${root}/${subsystem})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${source} ${root}/${subsystem} RESULT linked SYMBOLIC)
    if(NOT linked EQUAL 0)
      # Where no link can be made (Windows without the right to make one), a copy of the headers,
      # made again whenever one of them changes.
      file(COPY ${source}/ DESTINATION ${root}/${subsystem} FILES_MATCHING PATTERN "*.h")
      file(GLOB headers CONFIGURE_DEPENDS ${source}/*.h)
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND
                   PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
    endif()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
