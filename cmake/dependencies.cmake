# The media libraries, zlib among them, cross-built into the prefix by
# scripts/setup-deps.sh from Debian's source packages with our patches. All
# static.
find_path(VORBISFILE_INCLUDE vorbis/vorbisfile.h PATHS ${TERVANIX_DEPS}/include REQUIRED NO_DEFAULT_PATH)
find_library(VORBISFILE_LIB libvorbisfile.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_library(VORBIS_LIB libvorbis.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_path(FLAC_INCLUDE FLAC/stream_decoder.h PATHS ${TERVANIX_DEPS}/include REQUIRED NO_DEFAULT_PATH)
find_library(FLAC_LIB libFLAC.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_library(OGG_LIB libogg.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_library(PNG_LIB libpng16.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)
find_library(Z_LIB libz.a PATHS ${TERVANIX_DEPS}/lib REQUIRED NO_DEFAULT_PATH)

add_library(tervanix_media_libs INTERFACE)
add_library(tervanix::media_libs ALIAS tervanix_media_libs)
target_include_directories(tervanix_media_libs SYSTEM INTERFACE ${VORBISFILE_INCLUDE})
target_link_libraries(tervanix_media_libs INTERFACE ${VORBISFILE_LIB} ${VORBIS_LIB} ${FLAC_LIB} ${OGG_LIB} ${PNG_LIB} ${Z_LIB})
# libFLAC's headers declare its functions dllimport unless told it is linked
# statically.
target_compile_definitions(tervanix_media_libs INTERFACE FLAC__NO_DLL)

# The source each library was built from, as scripts/setup-deps.sh stamped it
# (scripts/fuzz.sh builds from the same stamps).
file(GLOB media_source_stamps ${TERVANIX_DEPS}/src/*.stamp)
foreach(stamp ${media_source_stamps})
  file(STRINGS ${stamp} lines)
  list(JOIN lines " + " source)
  message(STATUS "Media library source: ${source}")
endforeach()
