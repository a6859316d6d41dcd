# sfx_add_resource(TARGET TYPE ID FILE): builds FILE into TARGET as the
# resource of type TYPE whose name is the integer ID, for FindModuleResource
# (SelfExtractor/framework/Module.h) to find. Windows: a resource script for
# the resource compiler. Natively: an assembler file that takes in the bytes
# and records them in the section that the POSIX FindModuleResource reads.
function(sfx_add_resource target type id file)
  if(WIN32)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-${type}-${id}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/resource.rc.in ${script} @ONLY)
  else()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-${type}-${id}.S)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/resource.S.in ${script} @ONLY)
  endif()
  target_sources(${target} PRIVATE ${script})
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${file})
endfunction()
