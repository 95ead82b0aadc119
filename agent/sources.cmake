# Sources of the agent shared by the native and the Windows builds.
set(AGENT_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/core/agent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core/json_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core/sessions.cpp)
set(AGENT_WINDOWS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/windows/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/windows/utf16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/windows/windows_platform.cpp)
set(AGENT_POSIX_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/posix/posix_platform.cpp)
set(TARVEX_AGENT_PSMUX_URL "https://github.com/marlocarlo/psmux" CACHE STRING
  "Download page named by the agent when it cannot install the multiplexer")
