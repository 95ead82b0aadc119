# The message catalogue's C++ classes are generated from the language files in
# src/l10n/data at build time; the checker fails the build on a missing or
# mismatched message.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TARVEX_L10N_DATA_DIR ${CMAKE_SOURCE_DIR}/src/l10n/data)
set(TARVEX_L10N_GENERATOR ${CMAKE_SOURCE_DIR}/src/l10n/generate_catalogue.py)

function(tarvex_add_message_catalogue target)
  file(GLOB _data CONFIGURE_DEPENDS ${TARVEX_L10N_DATA_DIR}/*.json)
  set(_root ${CMAKE_BINARY_DIR}/generated)
  set(_out ${_root}/l10n/generated)
  set(_files ${_out}/app_localizations.h ${_out}/app_localizations.cpp)
  foreach(_json IN LISTS _data)
    get_filename_component(_lang ${_json} NAME_WE)
    list(APPEND _files ${_out}/app_localizations_${_lang}.h ${_out}/app_localizations_${_lang}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${_files}
    COMMAND Python3::Interpreter ${TARVEX_L10N_GENERATOR} --data ${TARVEX_L10N_DATA_DIR} --out ${_out}
    DEPENDS ${_data} ${TARVEX_L10N_GENERATOR}
    COMMENT "Generating the message catalogue"
    VERBATIM)
  target_sources(${target} PRIVATE ${_files})
  target_include_directories(${target} PUBLIC ${_root})
  # The start-up executable compiles the catalogue too (src/app/CMakeLists.txt).
  set_property(GLOBAL PROPERTY TARVEX_MESSAGE_CATALOGUE_SOURCES ${_files})
  set_property(GLOBAL PROPERTY TARVEX_MESSAGE_CATALOGUE_INCLUDE ${_root})
endfunction()
