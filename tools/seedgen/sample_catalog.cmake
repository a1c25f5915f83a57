# lumora_sample_catalog(TARGET DIR): a target that writes the catalog server's documents for
# the sample catalog into DIR at build time (one file per catalog path, see seedgen.py).
function(lumora_sample_catalog target dir)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_generator "${PROJECT_SOURCE_DIR}/tools/seedgen/seedgen.py")
  add_custom_command(OUTPUT "${dir}/catalog.json"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${dir}"
    COMMAND Python3::Interpreter "${_generator}" devserver "${dir}"
    DEPENDS "${_generator}"
    COMMENT "Sample catalog documents")
  add_custom_target(${target} DEPENDS "${dir}/catalog.json")
endfunction()
