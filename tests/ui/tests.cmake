# UI kit: theme, window frame, icons, emoji, widgets.
set(uikit_libs vorn_ui vorn_resources Qt6::Widgets Qt6::Svg)
vorn_add_test(tst_uikit_theme SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uikit_theme.cpp LIBS ${uikit_libs})
vorn_add_test(tst_uikit_emoji SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uikit_emoji.cpp LIBS ${uikit_libs})
vorn_add_test(tst_uikit_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uikit_frame.cpp LIBS ${uikit_libs})
vorn_add_test(tst_uikit_widgets SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uikit_widgets.cpp LIBS ${uikit_libs})
vorn_add_benchmark(uikit_gallery SOURCES ${CMAKE_CURRENT_LIST_DIR}/uikit_gallery.cpp LIBS ${uikit_libs})
vorn_add_benchmark(bench_uikit_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_uikit_rows.cpp LIBS ${uikit_libs})
vorn_add_test(tst_uikit_resources SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uikit_resources.cpp LIBS ${uikit_libs})
