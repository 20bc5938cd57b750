# Content services: images, posters, playback, recording, resolver, downloads, speech, away.
set(_svc_env ${CMAKE_CURRENT_LIST_DIR}/services_env.h)
set(_svc_libs vorn_services vorn_store vorn_core vorn_devserver Qt6::Multimedia Qt6::Gui)
vorn_add_test(tst_away SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_away.cpp ${_svc_env} LIBS ${_svc_libs})
vorn_add_test(tst_resolver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_resolver.cpp ${_svc_env} LIBS ${_svc_libs} Qt6::WebSockets)
vorn_add_test(tst_downloads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloads.cpp ${_svc_env} LIBS ${_svc_libs})
vorn_add_test(tst_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_images.cpp ${_svc_env} LIBS ${_svc_libs})
vorn_add_test(tst_media SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_media.cpp ${_svc_env} LIBS ${_svc_libs})
vorn_uses_codecs(tst_media)
# The same binary with no audio device at all: a PulseAudio address that leads nowhere.
add_test(NAME tst_media_nodevice COMMAND tst_media nodevice)
set_tests_properties(tst_media_nodevice PROPERTIES TIMEOUT 120
  ENVIRONMENT "PULSE_SERVER=unix:/nonexistent/vorn-no-audio")
vorn_add_benchmark(bench_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_images.cpp ${_svc_env} LIBS ${_svc_libs} Qt6::Test)
vorn_add_test(tst_contentserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_contentserver.cpp ${_svc_env} LIBS ${_svc_libs})
