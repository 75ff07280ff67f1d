# kavu_windows_program(<target> DESCRIPTION <text> [WINDOWED])
#
# Gives a Windows program what every exe of the release carries: a version resource with the
# project's version and the licence's copyright line, and a manifest (no elevation, DPI awareness;
# WINDOWED programs, the ones that show a window, also get the common controls 6 for visual
# styles). The program's own code takes the same texts from kavu_version.h. MinGW links leave the time stamp out of the PE header, so that two builds of
# one commit give the same bytes, and strip release programs; WINDOWED ones also get the smaller
# terminate handler of src/win32/terminate_handler_win32.cpp. The target's own .rc (icon, dialogs) stays its own; both are linked.
set(kavu_windows_program_templates ${CMAKE_CURRENT_LIST_DIR}/windows)
set(kavu_windows_program_sources ${CMAKE_CURRENT_LIST_DIR}/../src/win32)

function(kavu_windows_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOWED" "DESCRIPTION" "")
  if(NOT arg_DESCRIPTION)
    message(FATAL_ERROR "kavu_windows_program(${target}): DESCRIPTION is missing")
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(kavu_program_name ${output_name})
  set(kavu_program_file ${output_name}.exe)
  set(kavu_program_description ${arg_DESCRIPTION})
  if(arg_WINDOWED)
    set(kavu_program_manifest_note ", visual styles (common controls 6)")
    set(kavu_program_common_controls [=[  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
]=])
  else()
    set(kavu_program_manifest_note "")
    set(kavu_program_common_controls "")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}-program)
  set(kavu_program_manifest ${output_name}.manifest)
  configure_file(${kavu_windows_program_templates}/program.manifest.in
                 ${generated}/${kavu_program_manifest} @ONLY)
  configure_file(${kavu_windows_program_templates}/program.rc.in ${generated}/program.rc @ONLY)
  target_sources(${target} PRIVATE ${generated}/program.rc)
  set_source_files_properties(${generated}/program.rc TARGET_DIRECTORY ${target} PROPERTIES
    INCLUDE_DIRECTORIES ${generated}
    OBJECT_DEPENDS ${generated}/${kavu_program_manifest})
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO /Brepro)  # the manifest is in program.rc
  elseif(MINGW)
    if(arg_WINDOWED)
      # libstdc++'s terminate handler in a smaller form (its demangler is not linked).
      target_sources(${target} PRIVATE ${kavu_windows_program_sources}/terminate_handler_win32.cpp)
    endif()
    # Release programs ship stripped: their own code has no debug information, and the static C++
    # runtime's would more than double kavu.exe.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp
                        $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
endfunction()
