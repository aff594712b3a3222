# A Windows program's version resource and application manifest, built into it by windres
# (CMake's RC language). The version is the project's (project(... VERSION)) and the notice
# is the licence's own copyright line, so that neither is kept twice.
#
#     palgrid_windows_resources(TARGET DESCRIPTION "what Explorer shows as the description")

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE palgrid_licence_lines)
list(GET palgrid_licence_lines 0 palgrid_licence_name)  # "MIT License"
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE palgrid_copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
set(PALGRID_LEGAL_COPYRIGHT "${palgrid_copyright_line}. ${palgrid_licence_name}: see LICENSE.txt")

function(palgrid_windows_resources target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "palgrid_windows_resources(${target}): DESCRIPTION is required")
  endif()
  set(program ${target})
  set(description "${ARG_DESCRIPTION}")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in
                 ${folder}/${target}.manifest @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${folder}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
  # windres reads the manifest at build time: a changed template rebuilds the resource.
  set_source_files_properties(${folder}/${target}.rc PROPERTIES
    OBJECT_DEPENDS ${folder}/${target}.manifest)
endfunction()
