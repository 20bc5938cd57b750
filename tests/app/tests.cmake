# Start-up of the program itself, and the teardown of every process-wide service.
vorn_add_test(tst_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LIBS vorn_resources Qt6::Gui Qt6::Network)
add_dependencies(tst_startup VornArdis)
target_compile_definitions(tst_startup PRIVATE VORN_APP_PATH="$<TARGET_FILE:VornArdis>"
  VORN_PROJECT_VERSION="${PROJECT_VERSION}" VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

vorn_add_test(tst_servicelifetime SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servicelifetime.cpp
  LIBS vorn_services vorn_store vorn_ui vorn_core Qt6::Multimedia Qt6::Widgets)

# Start-up and memory of the program against a bare Qt Widgets window built here (run by hand
# on an X server).
add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets)
pkg_check_modules(BENCH_XCB IMPORTED_TARGET xcb)
if(BENCH_XCB_FOUND)
  vorn_add_benchmark(bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp
    LIBS vorn_core vorn_devserver Qt6::Widgets Qt6::Test PkgConfig::BENCH_XCB)
  if(TARGET bench_startup)
    target_compile_definitions(bench_startup PRIVATE VORN_APP_PATH="$<TARGET_FILE:VornArdis>"
                               VORN_BARE_WINDOW_PATH="$<TARGET_FILE:bare_window>")
    add_dependencies(bench_startup VornArdis bare_window)
  endif()
endif()

# The program started on damaged and hostile files (each case starts the real program).
vorn_add_test(tst_damagedfiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_damagedfiles.cpp LIBS vorn_platform Qt6::Core)
add_dependencies(tst_damagedfiles VornArdis)
target_compile_definitions(tst_damagedfiles PRIVATE VORN_APP_PATH="$<TARGET_FILE:VornArdis>")
