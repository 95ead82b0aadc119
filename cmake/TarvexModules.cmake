# One static library per module folder of src/, named tarvex_<module>, built from every
# source below the folder (adding a file needs no CMake edit). DEPENDS names the modules
# whose headers the folder includes; scripts/check-sources.sh reads that list and fails on
# an include of any other module. LIBS are outside libraries. WIDGETS marks a module with
# Qt Widgets code: it shares the widgets precompiled header instead of the base one.
function(tarvex_module name)
  cmake_parse_arguments(M "WIDGETS" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # A program's main.cpp is its executable's, and program_main.cpp the loaded program's entry
  # points, not the library's.
  list(FILTER _sources EXCLUDE REGEX "/(program_)?main\\.cpp$")
  set(_target tarvex_${name})
  add_library(${_target} STATIC ${_sources})
  target_include_directories(${_target} PUBLIC ${TARVEX_SOURCE_ROOT})
  list(TRANSFORM M_DEPENDS PREPEND tarvex_)
  target_link_libraries(${_target} PUBLIC ${M_DEPENDS} ${M_LIBS})
  if(M_WIDGETS)
    target_link_libraries(${_target} PUBLIC Qt6::Widgets)
  endif()
  if(NOT name STREQUAL "core" AND NOT name STREQUAL "ui")
    if(M_WIDGETS)
      target_precompile_headers(${_target} REUSE_FROM tarvex_ui)
    else()
      target_precompile_headers(${_target} REUSE_FROM tarvex_core)
    endif()
  endif()
  tarvex_skip_pch_for_mocs(${_target})
endfunction()
