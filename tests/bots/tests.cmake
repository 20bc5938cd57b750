# Bots: the bot panel and the stand-in's bot routes; the mini-app window with its page host.
vorn_add_test(tst_botpanel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_botpanel.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
if(VORN_WEBENGINE)
  # The page host's link and its watchdog against a stand-in host that misbehaves on purpose.
  add_executable(fake_webhost ${CMAKE_CURRENT_LIST_DIR}/fake_webhost.cpp)
  target_link_libraries(fake_webhost PRIVATE vorn_webhostlink Qt6::Core)
  vorn_add_test(tst_miniapphost SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_miniapphost.cpp
    LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
  target_compile_definitions(tst_miniapphost PRIVATE VORN_FAKE_WEBHOST_PATH="$<TARGET_FILE:fake_webhost>")
  add_dependencies(tst_miniapphost fake_webhost)
  # Runs on the X server the test runner starts (the web engine draws nothing offscreen). The
  # test links no web engine: the page host it starts does.
  vorn_add_test(tst_miniapp SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_miniapp.cpp
    LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
  target_compile_definitions(tst_miniapp PRIVATE VORN_WEBHOST_PATH="$<TARGET_FILE:vorn-miniapp>")
  add_dependencies(tst_miniapp vorn-miniapp)
  # A mini-app window ends with the account that opened it.
  vorn_add_test(tst_miniappscope SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_miniappscope.cpp
    LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
  target_compile_definitions(tst_miniappscope PRIVATE VORN_WEBHOST_PATH="$<TARGET_FILE:vorn-miniapp>")
  add_dependencies(tst_miniappscope vorn-miniapp)
  vorn_add_benchmark(bench_miniapp SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_miniapp.cpp
    LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
  if(TARGET bench_miniapp)
    target_compile_definitions(bench_miniapp PRIVATE VORN_WEBHOST_PATH="$<TARGET_FILE:vorn-miniapp>")
    add_dependencies(bench_miniapp vorn-miniapp)
  endif()
endif()
vorn_add_benchmark(botpanel_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/botpanel_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
