# Picture scenarios. Their files are made at build time by ImageMagick and
# pngquant and by chunk edits of their output and of libpng's own test images
# (scripts beside this file); libpng's test images are read where
# setup-deps.sh put them, the ICC profiles from Debian packages it installs:
# OpenJDK's icons are an image editor's exports with the sRGB profile in them.
find_program(CONVERT convert REQUIRED)
find_program(PNGQUANT pngquant REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_file(PROFILED_PNG openjdk-17.png PATHS /usr/share/icons/hicolor/16x16/apps
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(ICC_PROFILES compatibleWithAdobeRGB1998.icc PATHS /usr/share/color/icc
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(PICTURE_MEDIA ${CMAKE_BINARY_DIR}/test-media/picture)
set(LIBPNG_TESTS ${TERVANIX_DEPS}/share/libpng-tests)
add_custom_command(OUTPUT ${PICTURE_MEDIA}/stamp
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_picture_media.sh ${PICTURE_MEDIA} ${LIBPNG_TESTS} ${PROFILED_PNG}
    ${ICC_PROFILES}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_picture_media.sh ${CMAKE_CURRENT_LIST_DIR}/png_edit.py
  VERBATIM)
add_custom_target(picture_test_media DEPENDS ${PICTURE_MEDIA}/stamp)
add_dependencies(hostbench picture_test_media)
target_compile_definitions(hostbench PRIVATE TERVANIX_PICTURE_MEDIA="${PICTURE_MEDIA}"
  TERVANIX_LIBPNG_TESTS="${LIBPNG_TESTS}")

target_sources(hostbench PRIVATE
  picture_fixture.cpp
  picture_reference.cpp
  picture_decode_test.cpp
  picture_fallback_test.cpp
  picture_leak_test.cpp
  picture_japanese_test.cpp
  picture_ahead_answers_test.cpp
  picture_ahead_test.cpp
)
tervanix_scenario(picture_decode TIMEOUT 300)
tervanix_scenario(picture_fallback)
tervanix_scenario(picture_leaks TIMEOUT 300)
# Wine takes the ANSI code page from the locale: 932, the players' own.
tervanix_scenario(picture_japanese LOCALE ja_JP.UTF-8)
# The same BGA folder with picture decode-ahead off and on: the "on" run
# compares its answers with those the "off" run leaves beside it.
tervanix_scenario(picture_ahead_off LOCALE ja_JP.UTF-8)
tervanix_scenario(picture_ahead_on LOCALE ja_JP.UTF-8)
set_tests_properties(picture_ahead_off PROPERTIES FIXTURES_SETUP picture_ahead_answers)
set_tests_properties(picture_ahead_on PROPERTIES FIXTURES_REQUIRED "wineprefix;picture_ahead_answers")
tervanix_scenario(picture_ahead)
