# Chat list, folders, global search, new chats, tray and notifications.
vorn_add_test(tst_chatlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chatlist.cpp LIBS vorn_resources vorn_views vorn_devserver)
vorn_add_test(tst_notifications SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_notifications.cpp LIBS vorn_resources vorn_views vorn_devserver)
vorn_add_test(tst_newchat SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_newchat.cpp LIBS vorn_resources vorn_views vorn_devserver)
vorn_add_test(tst_trayhost SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trayhost.cpp LIBS vorn_resources vorn_views)
vorn_add_benchmark(bench_chatlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chatlist.cpp LIBS vorn_resources vorn_views)
# Pictures of the chat list column, light and dark (run by hand: chatlist_shots <folder>).
vorn_add_benchmark(chatlist_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/chatlist_shots.cpp LIBS vorn_resources vorn_views vorn_devserver)
