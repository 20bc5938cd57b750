# Music: records, player, the music page, menus and forms, the players.
set(_music_libs vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network Qt6::Multimedia)
# Pictures of the music page, the card and both players (run by hand: music_shots <folder>).
vorn_add_benchmark(music_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/music_shots.cpp LIBS ${_music_libs})
set(_music_env ${CMAKE_CURRENT_LIST_DIR}/music_env.h)
vorn_add_test(tst_musicrecords SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_musicrecords.cpp ${_music_env} LIBS ${_music_libs})
vorn_add_test(tst_musicplayer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_musicplayer.cpp ${_music_env} LIBS ${_music_libs})
vorn_add_test(tst_musicdownload SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_musicdownload.cpp ${_music_env} LIBS ${_music_libs})
vorn_add_test(tst_musicforms SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_musicforms.cpp ${_music_env} LIBS ${_music_libs})
vorn_add_test(tst_musicview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_musicview.cpp ${_music_env} LIBS ${_music_libs})
vorn_add_test(tst_musicplayers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_musicplayers.cpp ${_music_env} LIBS ${_music_libs})
vorn_add_benchmark(bench_music SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_music.cpp ${_music_env} LIBS ${_music_libs} Qt6::Test)
vorn_add_test(tst_musicflow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_musicflow.cpp ${_music_env} LIBS ${_music_libs})
