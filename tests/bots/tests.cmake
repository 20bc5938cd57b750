# Bots: the bot panel and the stand-in's bot routes; the mini-app window on the web engine.
vorn_add_test(tst_botpanel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_botpanel.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
if(VORN_WEBENGINE)
  # Runs on the X server the test runner starts (the web engine draws nothing offscreen).
  vorn_add_test(tst_miniapp SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_miniapp.cpp
    LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network Qt6::WebEngineWidgets)
  vorn_add_benchmark(bench_miniapp SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_miniapp.cpp
    LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test Qt6::WebEngineWidgets)
endif()
vorn_add_benchmark(botpanel_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/botpanel_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
