# Composer extras: send effects and their layer, the send and schedule sheets, the attach menu and
# the poll, gift and contact dialogs, against the stand-in service.
vorn_add_test(tst_sendfx SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendfx.cpp
  LIBS vorn_views vorn_resources Qt6::Widgets)
vorn_add_test(tst_composesheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_composesheets.cpp
  LIBS vorn_views vorn_resources Qt6::Widgets)
vorn_add_test(tst_attachdialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_attachdialogs.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
vorn_add_benchmark(bench_compose SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_compose.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
# Pictures of the sheets and dialogs, light and dark (run by hand: compose_shots <folder>).
vorn_add_benchmark(compose_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/compose_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)
