# Foundation: start-up, session store, REST client, realtime hub and the stand-in service.
vorn_add_test(tst_hub SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hub.cpp ${CMAKE_CURRENT_LIST_DIR}/foundation_env.h
  LIBS vorn_core vorn_devserver Qt6::WebSockets)
vorn_add_test(tst_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_api.cpp ${CMAKE_CURRENT_LIST_DIR}/foundation_env.h
  LIBS vorn_core vorn_devserver Qt6::WebSockets)
vorn_add_test(tst_sessionstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessionstore.cpp ${CMAKE_CURRENT_LIST_DIR}/foundation_env.h
  LIBS vorn_core vorn_devserver)
vorn_add_test(tst_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LIBS vorn_resources Qt6::Gui Qt6::Network)
add_dependencies(tst_startup VornArdis)
target_compile_definitions(tst_startup PRIVATE VORN_APP_PATH="$<TARGET_FILE:VornArdis>")
if(VORN_SANITIZE)
  target_compile_definitions(tst_startup PRIVATE VORN_SANITIZED)
endif()
vorn_add_test(tst_devserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_devserver.cpp ${CMAKE_CURRENT_LIST_DIR}/foundation_env.h
  LIBS vorn_devserver Qt6::WebSockets)
add_dependencies(tst_devserver vorn-devserver)
target_compile_definitions(tst_devserver PRIVATE VORN_DEVSERVER_PATH="$<TARGET_FILE:vorn-devserver>")
vorn_add_test(tst_serviceregistry SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serviceregistry.cpp LIBS vorn_core)
target_compile_definitions(tst_devserver PRIVATE VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
