# The same commit gives the same Tervanix.dll, Tervanix.dll.debug and release
# zip from any checkout path and on any day, so that anyone can rebuild a
# release and compare.
#
# Time: the commit's date, SOURCE_DATE_EPOCH as reproducible builds define it
# (the environment's when set, else the last commit's time). Binutils' ld and
# objcopy stamp the PE header, the export directory and the debug file with it
# instead of the clock; scripts/release.sh dates the zip's entries with it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TERVANIX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    execute_process(COMMAND ${GIT_PROGRAM} log -1 --format=%ct
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE TERVANIX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT TERVANIX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  # Sources outside a checkout: the clock, as reproducible builds say, so that
  # they still build.
  message(WARNING "No commit date (not a git checkout, and SOURCE_DATE_EPOCH unset): "
    "the build's time stamps come from the clock, and another build will differ")
  string(TIMESTAMP TERVANIX_SOURCE_DATE_EPOCH "%s" UTC)
endif()
message(STATUS "Time stamps from SOURCE_DATE_EPOCH ${TERVANIX_SOURCE_DATE_EPOCH}")
# For the release command, which packages what this build made.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release/source-date-epoch CONTENT "${TERVANIX_SOURCE_DATE_EPOCH}\n")
# Runs a tool with the commit's date as its clock.
set(TERVANIX_AT_COMMIT_DATE ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TERVANIX_SOURCE_DATE_EPOCH})

# Paths: the checkout's and the build folder's are mapped to "." in the debug
# information and in whatever else names a file (__FILE__, assert texts), so
# that neither where the checkout lies nor the length of its path reaches the
# bytes. The build folder's mapping comes last, since GCC takes the last that
# matches and the build folder usually lies inside the checkout. A debugger
# started in the checkout finds the sources from there.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
