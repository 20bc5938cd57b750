# Chat store: against the in-process stand-in service over loopback.
vorn_add_test(tst_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_store.cpp LIBS vorn_store vorn_devserver)
# Its stand-in is a bare TCP server of its own.
vorn_add_benchmark(bench_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_store.cpp LIBS vorn_store Qt6::Test Qt6::Network)
# The store against a stand-in that misbehaves: cut, endless and huge answers, a mute hub, a burst.
vorn_add_test(tst_servicefaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servicefaults.cpp LIBS vorn_store vorn_devserver)
