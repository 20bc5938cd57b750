# The message view: rows, layout, painting, media, polls, mouse, menu, reactions, animations.
vorn_add_test(tst_messageview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messageview.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
vorn_add_benchmark(bench_messageview SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_messageview.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
# Pictures of demo chats, light and dark, at three widths (run by hand: messageview_shots <folder>).
vorn_add_benchmark(messageview_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/messageview_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
