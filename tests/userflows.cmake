# Flows a user goes through in the main window, against the stand-in service.
vorn_add_test(tst_userflows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_userflows.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
