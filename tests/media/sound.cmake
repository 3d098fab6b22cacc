# Sound scenarios. Their media are made at build time by the real encoders
# (sox, oggenc, ffmpeg), with oggdec's raw output as the reference decode.
find_program(SOX sox REQUIRED)
find_program(OGGENC oggenc REQUIRED)
find_program(OGGDEC oggdec REQUIRED)
find_program(FFMPEG ffmpeg REQUIRED)

set(SOUND_MEDIA ${CMAKE_BINARY_DIR}/test-media/sound)
file(MAKE_DIRECTORY ${SOUND_MEDIA})

# tervanix_sound_media(NAME RATE CHANNELS SECONDS): NAME.wav, NAME.ogg, NAME.raw
function(tervanix_sound_media name rate channels seconds)
  set(base ${SOUND_MEDIA}/${name})
  add_custom_command(OUTPUT ${base}.wav ${base}.ogg ${base}.raw
    COMMAND ${SOX} -n -r ${rate} -c ${channels} -b 16 ${base}.wav synth ${seconds} sine 440 sine 660 pinknoise
            gain -6
    COMMAND ${OGGENC} -Q -q 4 -o ${base}.ogg ${base}.wav
    COMMAND ${OGGDEC} -Q -R -o ${base}.raw ${base}.ogg
    VERBATIM)
  set(SOUND_MEDIA_FILES ${SOUND_MEDIA_FILES} ${base}.wav ${base}.ogg ${base}.raw PARENT_SCOPE)
endfunction()

set(SOUND_MEDIA_FILES "")
tervanix_sound_media(stereo44k 44100 2 1)
tervanix_sound_media(mono22k 22050 1 0.5)
tervanix_sound_media(long 44100 2 4)
# A stream with its headers and no audio at all.
add_custom_command(OUTPUT ${SOUND_MEDIA}/empty.ogg
  COMMAND ${OGGENC} -Q -r -R 44100 -C 2 -B 16 -o ${SOUND_MEDIA}/empty.ogg /dev/null
  VERBATIM)
add_custom_command(OUTPUT ${SOUND_MEDIA}/mono22k.mp3
  COMMAND ${FFMPEG} -loglevel error -y -i ${SOUND_MEDIA}/mono22k.wav -codec:a libmp3lame ${SOUND_MEDIA}/mono22k.mp3
  DEPENDS ${SOUND_MEDIA}/mono22k.wav
  VERBATIM)
# Three minutes of stereo: 30 MB of PCM, of which decode-ahead holds eight.
add_custom_command(OUTPUT ${SOUND_MEDIA}/bound.ogg
  COMMAND ${SOX} -n -r 44100 -c 2 -b 16 ${SOUND_MEDIA}/bound.wav synth 180 sine 440 sine 660 gain -6
  COMMAND ${OGGENC} -Q -q 0 -o ${SOUND_MEDIA}/bound.ogg ${SOUND_MEDIA}/bound.wav
  COMMAND ${CMAKE_COMMAND} -E rm ${SOUND_MEDIA}/bound.wav
  VERBATIM)
# A real stream with one more codebook in its setup, unused, of 65,536
# codewords, which libvorbis once sorted in 512 KB of the decoding thread's
# stack.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${SOUND_MEDIA}/codebook.ogg
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/decode_ahead_codebook.py ${SOUND_MEDIA}/mono22k.ogg
    ${SOUND_MEDIA}/codebook.ogg 65536
  DEPENDS ${SOUND_MEDIA}/mono22k.ogg ${CMAKE_CURRENT_LIST_DIR}/decode_ahead_codebook.py
  VERBATIM)
# tervanix_media_script(FOLDER SCRIPT): the media SCRIPT makes in
# ${SOUND_MEDIA}/FOLDER (its work folder removed after), stamped by FOLDER/made.
function(tervanix_media_script folder script)
  add_custom_command(OUTPUT ${SOUND_MEDIA}/${folder}/made
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SOUND_MEDIA}/${folder}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${script} ${SOUND_MEDIA}/${folder}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SOUND_MEDIA}/${folder}/work
    COMMAND ${CMAKE_COMMAND} -E touch ${SOUND_MEDIA}/${folder}/made
    DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${script}
    VERBATIM)
endfunction()
# FLAC keysounds by flac and ffmpeg, with `flac -d` reduced to 16 bits as the
# reference; cut and damaged ones beside them.
find_program(FLAC flac REQUIRED)
tervanix_media_script(flac make_flac_media.py)
# WAV keysounds by sox, ffmpeg and libsndfile: ADPCM referenced against
# libsndfile's and sox's decode, PCM and float against the script's own
# reading; cut ones, refused fmt chunks and the host's own formats beside them.
find_program(SNDFILE_CONVERT sndfile-convert REQUIRED)
tervanix_media_script(wav make_wav_media.py)
add_custom_target(sound_test_media DEPENDS ${SOUND_MEDIA_FILES} ${SOUND_MEDIA}/empty.ogg ${SOUND_MEDIA}/mono22k.mp3
  ${SOUND_MEDIA}/bound.ogg ${SOUND_MEDIA}/codebook.ogg ${SOUND_MEDIA}/flac/made ${SOUND_MEDIA}/wav/made)
add_dependencies(hostbench sound_test_media)
target_compile_definitions(hostbench PRIVATE TERVANIX_SOUND_MEDIA="${SOUND_MEDIA}")

target_sources(hostbench PRIVATE
  sound_fakes.cpp
  sound_lookup_test.cpp
  sound_decode_test.cpp
  sound_flac_test.cpp
  sound_wav_test.cpp
  sound_fallback_test.cpp
  sound_cave_test.cpp
  sound_japanese_test.cpp
  lookup_listing_test.cpp
  decode_ahead_fixture.cpp
  decode_ahead_answers_test.cpp
  decode_ahead_test.cpp
  decode_ahead_bound_test.cpp
  decode_ahead_dropped_test.cpp
)
tervanix_scenario(sound_lookup)
tervanix_scenario(sound_decode)
tervanix_scenario(sound_flac)
tervanix_scenario(sound_wav)
tervanix_scenario(sound_fallback)
tervanix_scenario(sound_cave)
# Wine takes the ANSI code page from the locale: 932, the players' own.
tervanix_scenario(sound_japanese LOCALE ja_JP.UTF-8)
tervanix_scenario(lookup_listing LOCALE ja_JP.UTF-8)
# The same chart with decode-ahead off and on: the "on" run compares its
# answers with those the "off" run leaves beside it.
tervanix_scenario(decode_ahead_off LOCALE ja_JP.UTF-8)
tervanix_scenario(decode_ahead_on LOCALE ja_JP.UTF-8)
set_tests_properties(decode_ahead_off PROPERTIES FIXTURES_SETUP decode_ahead_answers)
set_tests_properties(decode_ahead_on PROPERTIES FIXTURES_REQUIRED "wineprefix;decode_ahead_answers")
tervanix_scenario(decode_ahead)
tervanix_scenario(decode_ahead_bound)
# A request whose wait never ended would stay in its process: one of its own.
tervanix_scenario(decode_ahead_dropped)
