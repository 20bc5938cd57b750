# The platform stand-ins. This test runs where the codec module is not: what a user sees when
# the module is missing from the program's folder.
vorn_add_test(tst_codecmodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_codecmodule.cpp LIBS vorn_platform Qt6::Core)
