# The media libraries, zlib among them, cross-built into the prefix by
# scripts/setup-deps.sh from Debian's source packages with our patches. All
# static.
find_path(VORBISFILE_INCLUDE vorbis/vorbisfile.h PATHS ${TERVANIX_DEPS}/include REQUIRED NO_DEFAULT_PATH)
find_library(VORBISFILE_LIB libvorbisfile.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_library(VORBIS_LIB libvorbis.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_library(OGG_LIB libogg.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_library(PNG_LIB libpng16.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_library(Z_LIB libz.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)

add_library(tervanix_media_libs INTERFACE)
add_library(tervanix::media_libs ALIAS tervanix_media_libs)
target_include_directories(tervanix_media_libs SYSTEM INTERFACE ${VORBISFILE_INCLUDE})
target_link_libraries(tervanix_media_libs INTERFACE ${VORBISFILE_LIB} ${VORBIS_LIB} ${OGG_LIB} ${PNG_LIB} ${Z_LIB})

# The source each library was built from, as scripts/setup-deps.sh stamped it
# (scripts/fuzz.sh builds from the same stamps).
file(GLOB media_source_stamps ${TERVANIX_DEPS}/src/*.stamp)
foreach(stamp ${media_source_stamps})
  file(STRINGS ${stamp} lines)
  list(JOIN lines " + " source)
  message(STATUS "Media library source: ${source}")
endforeach()
