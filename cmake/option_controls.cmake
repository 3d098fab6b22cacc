# The settings dialog's check box ids, IDC_<key>, made from the option table
# (config/options.h) into generated/option_controls.h for res/resource.h, so
# that an option is one row there and one control in the dialog template.
set(option_table ${CMAKE_SOURCE_DIR}/config/options.h)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${option_table})
file(READ ${option_table} option_text)
string(REGEX MATCHALL "\n *OPTION\\([^)\n]*\\)" option_rows "${option_text}")
set(option_ids "")
set(option_keys "")
foreach(row IN LISTS option_rows)
  if(NOT row MATCHES "OPTION\\(([A-Za-z0-9]+), *([0-9]+), *(Patches|NoPatches)\\)")
    message(FATAL_ERROR "config/options.h: an option row the build cannot read: ${row}")
  endif()
  string(APPEND option_ids "#define IDC_${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  list(APPEND option_keys ${CMAKE_MATCH_1})
endforeach()
if(option_ids STREQUAL "")
  message(FATAL_ERROR "config/options.h: no option rows found")
endif()
set(TERVANIX_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${TERVANIX_GENERATED}/option_controls.h
  CONTENT "// Made by the build from the option table, config/options.h.\n#pragma once\n\n${option_ids}")
