# Start-up of the program itself, and the teardown of every process-wide service.
vorn_add_test(tst_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LIBS vorn_resources Qt6::Gui Qt6::Network)
add_dependencies(tst_startup VornArdis)
target_compile_definitions(tst_startup PRIVATE VORN_APP_PATH="$<TARGET_FILE:VornArdis>"
  VORN_PROJECT_VERSION="${PROJECT_VERSION}" VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

vorn_add_test(tst_servicelifetime SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servicelifetime.cpp
  LIBS vorn_services vorn_store vorn_ui vorn_core Qt6::Multimedia Qt6::Widgets)
