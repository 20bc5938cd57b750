# Process-wide services of every layer are torn down through the service registry.
vorn_add_test(tst_servicelifetime SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servicelifetime.cpp
  LIBS vorn_services vorn_store vorn_ui vorn_core Qt6::Multimedia Qt6::Widgets)
