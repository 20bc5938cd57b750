# Sign-in, QR encoder and main window.
vorn_add_test(tst_qrcode SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qrcode.cpp LIBS vorn_views)
vorn_add_test(tst_shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shell.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
# One case runs the program itself and reads the QR code back from its screenshot.
target_compile_definitions(tst_shell PRIVATE VORN_PROGRAM="$<TARGET_FILE:VornArdis>")
add_dependencies(tst_shell VornArdis)
vorn_add_benchmark(bench_shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_shell.cpp
  LIBS vorn_views vorn_resources Qt6::Widgets)
vorn_add_benchmark(shell_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Test)

# Chat list, folders, global search, new chats, tray and notifications.
vorn_add_test(tst_chatlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chatlist.cpp LIBS vorn_resources vorn_views vorn_devserver)
vorn_add_test(tst_notifications SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_notifications.cpp LIBS vorn_resources vorn_views vorn_devserver)
vorn_add_test(tst_newchat SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_newchat.cpp LIBS vorn_resources vorn_views vorn_devserver)
vorn_add_test(tst_trayhost SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trayhost.cpp LIBS vorn_resources vorn_views)
vorn_add_benchmark(bench_chatlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chatlist.cpp LIBS vorn_resources vorn_views)
# Pictures of the chat list column, light and dark (run by hand: chatlist_shots <folder>).
vorn_add_benchmark(chatlist_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/chatlist_shots.cpp LIBS vorn_resources vorn_views vorn_devserver)

# Flows a user goes through in the main window, against the stand-in service.
vorn_add_test(tst_userflows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_userflows.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
# A flood of messages into a signed-in main window (run by hand: bench_flood [seconds [per second]]).
vorn_add_benchmark(bench_flood SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_flood.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network Qt6::Test)

# One account at a time: what ends with the account, and the settings window's one owner.
vorn_add_test(tst_accountloss SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accountloss.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)

# Every kind of account window with a question, a menu or a file dialog open in it, times the three
# ways of losing the account; and each piece of the first account's state that must not act in the
# second. Runs on the X server the test runner starts, as the mini-app window needs it.
vorn_add_test(tst_accountwindows TIMEOUT 900 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accountwindows.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
if(VORN_WEBENGINE)
  target_compile_definitions(tst_accountwindows PRIVATE VORN_WEBHOST_PATH="$<TARGET_FILE:vorn-miniapp>")
  add_dependencies(tst_accountwindows vorn-miniapp)
endif()

# What a signed-in window left alone costs, beside the bare window of tests/app (run by hand on an
# X server: bench_idle [seconds per state]).
if(BENCH_XCB_FOUND)
  vorn_add_benchmark(bench_idle SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_idle.cpp
    LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network Qt6::Test PkgConfig::BENCH_XCB)
  if(TARGET bench_idle)
    target_compile_definitions(bench_idle PRIVATE VORN_BARE_WINDOW_PATH="$<TARGET_FILE:bare_window>")
    add_dependencies(bench_idle bare_window)
  endif()
endif()
# A window left alone: hidden, no clock repaints it (on the X display when there is one).
if(BENCH_XCB_FOUND)
  vorn_add_test(tst_idle SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_idle.cpp
    LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network PkgConfig::BENCH_XCB)
  # It covers its window with another and watches that nothing paints: alone on the shared X
  # display, where another test's window could cover it too or be covered by it.
  set_tests_properties(tst_idle PROPERTIES RUN_SERIAL TRUE)
endif()
