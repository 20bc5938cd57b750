# The platform stand-ins. This test runs where the codec module is not: what a user sees when
# the module is missing from the program's folder.
vorn_add_test(tst_codecmodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_codecmodule.cpp LIBS vorn_platform Qt6::Core)
# And this one in a folder of its own, away from the copy of the media module the other tests use.
vorn_add_test(tst_mediamodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mediamodule.cpp LIBS vorn_views vorn_resources vorn_platform Qt6::Widgets)
set_target_properties(tst_mediamodule PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/nomedia)
