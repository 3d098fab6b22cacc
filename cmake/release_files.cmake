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
