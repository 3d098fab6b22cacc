# The [Tervanix] section a player pastes into the player's ini file, every key
# at 0: the option table's keys (read by option_controls.cmake) and the log's.
if(NOT option_text MATCHES "kLog = \"([A-Za-z0-9]+)\"")
  message(FATAL_ERROR "config/options.h: the log's key is missing")
endif()
set(section_text "[Tervanix]\n")
foreach(key IN LISTS option_keys ITEMS ${CMAKE_MATCH_1})
  string(APPEND section_text "${key}=0\n")
endforeach()
# CRLF, as the player's own ini file and Notepad have it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release/Tervanix-section.ini CONTENT "${section_text}" NEWLINE_STYLE CRLF)

# The notices of every library linked into the DLL, made from the link's map
# after each link (scripts/third-party-notices.py), so that a library linked
# later gets its section or stops the build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TERVANIX_LINK_MAP ${CMAKE_BINARY_DIR}/Tervanix.map)
set(third_party_notices ${CMAKE_BINARY_DIR}/release/THIRD-PARTY-NOTICES.txt)
add_custom_command(OUTPUT ${third_party_notices}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/third-party-notices.py ${TERVANIX_LINK_MAP}
          ${CMAKE_BINARY_DIR} ${TERVANIX_DEPS} ${third_party_notices}
  DEPENDS Tervanix ${CMAKE_SOURCE_DIR}/scripts/third-party-notices.py ${CMAKE_SOURCE_DIR}/scripts/setup-deps.sh
  VERBATIM)
add_custom_target(third_party_notices ALL DEPENDS ${third_party_notices})
