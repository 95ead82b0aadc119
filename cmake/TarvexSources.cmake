# AUTOMOC gives every target a mocs_compilation.cpp, all but empty when the target declares
# no QObject (tests); loading a test precompiled header (~150 MB) for it costs a dozen times
# the file itself.
function(tarvex_skip_pch_for_mocs target)
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${_binary_dir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# One test executable for the *_test.cpp files of a folder, each test registered
# with CTest. SUPPORT is tarvex_test_support_core or tarvex_test_support_ui.
# ENV entries (NAME=value, generator expressions allowed) become defaults of the
# test's environment: CTest's ENVIRONMENT property loses all but the first entry
# of a list on discovered tests, so they are compiled into the executable instead.
# LAUNCHER is a program every test runs under (tests/support/host_fixture/with_host.sh:
# ${TARVEX_WITH_HOST}).
function(tarvex_add_tests name dir)
  cmake_parse_arguments(T "" "SUPPORT;LAUNCHER" "LIBS;ENV" ${ARGN})
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _tests)
    return()
  endif()
  if(NOT T_SUPPORT)
    set(T_SUPPORT tarvex_test_support_core)
  endif()
  set(_env_lines "")
  foreach(_entry IN ITEMS
      "QT_QPA_PLATFORM=offscreen"
      "TARVEX_CLOUD_BIN=$<TARGET_FILE:tarvex-cloud>"
      ${T_ENV})
    string(APPEND _env_lines "    setDefault(R\"tvx(${_entry})tvx\");\n")
  endforeach()
  set(_env_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
  file(GENERATE OUTPUT ${_env_source} CONTENT "// Generated: default environment of ${name}.
#include <cstdlib>
#include <string>

namespace {

void setDefault(const std::string &entry)
{
    const auto split = entry.find('=');
    ::setenv(entry.substr(0, split).c_str(), entry.substr(split + 1).c_str(), 0);
}

struct DefaultEnvironment {
    DefaultEnvironment()
    {
${_env_lines}    }
} defaultEnvironment;

} // namespace
")
  # Tests that build the container link the composition root.
  # (A fixture of a neighbouring test folder, included as "../<folder>/<file>", counts.)
  set(_read ${_tests})
  foreach(_test IN LISTS _tests)
    file(STRINGS ${_test} _neighbours REGEX "#include \"\\.\\./")
    foreach(_line IN LISTS _neighbours)
      string(REGEX REPLACE ".*#include \"([^\"]+)\".*" "\\1" _neighbour "${_line}")
      get_filename_component(_folder ${_test} DIRECTORY)
      list(APPEND _read ${_folder}/${_neighbour})
    endforeach()
  endforeach()
  foreach(_test IN LISTS _read)
    file(STRINGS ${_test} _app_includes REGEX "#include \"app/")
    if(_app_includes)
      list(APPEND T_LIBS tarvex_app)
      break()
    endif()
  endforeach()
  add_executable(${name} ${_tests} ${_env_source})
  set_source_files_properties(${_env_source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${T_SUPPORT} GTest::gtest GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM ${T_SUPPORT})
  tarvex_skip_pch_for_mocs(${name})
  if(T_LAUNCHER)
    # GoogleTest's discovery lists and runs the tests through the target's emulator.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${T_LAUNCHER})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
