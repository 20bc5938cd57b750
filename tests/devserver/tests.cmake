# The stand-in service as a program, and the official SignalR client against its hub.
vorn_add_test(tst_devserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_devserver.cpp ${PROJECT_SOURCE_DIR}/tests/core/foundation_env.h
  LIBS vorn_devserver vorn_core Qt6::WebSockets)
add_dependencies(tst_devserver vorn-devserver)
target_compile_definitions(tst_devserver PRIVATE VORN_DEVSERVER_PATH="$<TARGET_FILE:vorn-devserver>"
                                                 VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
