# One-to-one calls: the media library binding (against the real library, which the engine loads
# from the program's folder, so this test is built beside it), the call controller on a manual
# clock, ring tones (read back with soxi), the program's own volume (pactl against the test
# PulseAudio), the call window and the share picker; pictures and benchmarks run by hand.
find_package(X11 REQUIRED)
vorn_add_test(tst_calls SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calls.cpp ${CMAKE_CURRENT_LIST_DIR}/calls_fakes.h
  LIBS vorn_views vorn_resources)
vorn_add_test(tst_ringtones SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ringtones.cpp LIBS vorn_views)
vorn_add_test(tst_appvolume SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appvolume.cpp LIBS vorn_views)
vorn_add_test(tst_callwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callwindow.cpp ${CMAKE_CURRENT_LIST_DIR}/calls_fakes.h
  LIBS vorn_views vorn_resources X11::X11)
if(TARGET vorncall)
  vorn_add_test(tst_callengine TIMEOUT 120 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callengine.cpp LIBS vorn_views)
  set_target_properties(tst_callengine PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:vorncall>)
  add_dependencies(tst_callengine vorncall)
endif()
