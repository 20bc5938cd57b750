# The chat pane: input box, sending flow, reply and edit, against the stand-in service.
vorn_add_benchmark(chatpane_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/chatpane_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
vorn_add_test(tst_inputbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_inputbox.cpp LIBS vorn_views vorn_resources Qt6::Widgets)
vorn_add_test(tst_chatpane SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chatpane.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
vorn_add_benchmark(bench_chatpane SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chatpane.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
vorn_add_test(tst_chatbars SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chatbars.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
vorn_add_test(tst_chatcompose SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chatcompose.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
vorn_add_benchmark(bench_chatplate SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chatplate.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
vorn_add_test(tst_chatactions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chatactions.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network Qt6::Multimedia)
vorn_add_benchmark(bench_chatactions SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chatactions.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Multimedia Qt6::Test)
vorn_add_benchmark(chatactions_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/chatactions_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
# Voice recording and video copies need the codec module next to the program.
vorn_uses_codecs(tst_chatcompose)
