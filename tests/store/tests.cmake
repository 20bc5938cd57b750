# Chat store: against the in-process stand-in service over loopback.
vorn_add_test(tst_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_store.cpp LIBS vorn_store vorn_devserver)
vorn_add_benchmark(bench_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_store.cpp LIBS vorn_store Qt6::Test)
