# Stories: the feed, overlays, bar, viewer, composer and publishing.
vorn_add_test(tst_storymodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storymodel.cpp LIBS vorn_views vorn_resources)
vorn_add_test(tst_stories SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stories.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
vorn_add_benchmark(stories_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/stories_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
# Story figures against their goals (run by hand: bench_stories [--quick] [--upload]).
vorn_add_benchmark(bench_stories SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_stories.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
vorn_add_test(tst_storycomposer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storycomposer.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
vorn_add_test(tst_storyflow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storyflow.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
# Voice recording and video copies need the codec module next to the program.
vorn_uses_codecs(tst_stories)
vorn_uses_codecs(tst_storycomposer)
vorn_uses_codecs(bench_stories)
vorn_uses_codecs(stories_shots)
