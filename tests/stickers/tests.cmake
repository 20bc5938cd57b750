# Stickers and emoji: pack records, the emoji panel, suggestions, the chat greeting and the pack
# window against the stand-in service; a picture program and the panel's benchmark, run by hand.
vorn_add_test(tst_stickers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stickers.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
vorn_add_benchmark(stickers_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/stickers_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
vorn_add_benchmark(bench_stickers SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_stickers.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
