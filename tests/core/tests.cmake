vorn_add_test(tst_clock SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clock.cpp LIBS vorn_core)

# Core data: records, JSON readers, display texts and message markup.
vorn_add_test(tst_markup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_markup.cpp LIBS vorn_core)
vorn_add_test(tst_jsonread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jsonread.cpp LIBS vorn_core)
vorn_add_test(tst_displaytexts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_displaytexts.cpp LIBS vorn_core)

# Seeded random inputs and the replay of what the libFuzzer runs kept (tools/fuzz-coredata.sh).
vorn_add_test(tst_coredata_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coredata_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/coredata_exercise.cpp
  LIBS vorn_core)
target_include_directories(tst_coredata_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(tst_coredata_fuzz PRIVATE
  VORN_COREDATA_CORPUS="${CMAKE_CURRENT_LIST_DIR}/fuzz/coredata")

# Readers against QJsonDocument::fromJson on the same bytes: a chat list and a long history.
vorn_add_benchmark(bench_coredata SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_coredata.cpp LIBS vorn_core)

# Session store, REST client, realtime hub and the service registry, against the stand-in.
vorn_add_test(tst_hub SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hub.cpp ${CMAKE_CURRENT_LIST_DIR}/foundation_env.h
  LIBS vorn_core vorn_devserver Qt6::WebSockets)
vorn_add_test(tst_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_api.cpp ${CMAKE_CURRENT_LIST_DIR}/foundation_env.h
  LIBS vorn_core vorn_devserver Qt6::WebSockets)
vorn_add_test(tst_sessionstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessionstore.cpp ${CMAKE_CURRENT_LIST_DIR}/foundation_env.h
  LIBS vorn_core vorn_devserver)
vorn_add_test(tst_serviceregistry SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serviceregistry.cpp LIBS vorn_core)
# The account scope: what an account had in flight when it ended, and what it adopted.
vorn_add_test(tst_accountsession SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accountsession.cpp ${CMAKE_CURRENT_LIST_DIR}/foundation_env.h
  LIBS vorn_core vorn_devserver Qt6::WebSockets)
