# The platform stand-ins. This test runs where the codec module is not: what a user sees when
# the module is missing from the program's folder.
vorn_add_test(tst_codecmodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_codecmodule.cpp LIBS vorn_platform Qt6::Core)
# A codec module of another build of the interface, for the test to put next to a copy of itself.
add_library(fake_vorncodecs MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_codecs.cpp)
target_include_directories(fake_vorncodecs PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(fake_vorncodecs PRIVATE Qt6::Core)
target_compile_definitions(fake_vorncodecs PRIVATE VORN_CODECS_INTERFACE=ianotherbuild)
if(TARGET tst_codecmodule)
  target_compile_definitions(tst_codecmodule PRIVATE VORN_FAKE_CODECS_PATH="$<TARGET_FILE:fake_vorncodecs>"
    VORN_CODECS_PATH="$<TARGET_FILE:vorncodecs>")
  add_dependencies(tst_codecmodule fake_vorncodecs vorncodecs)
endif()
# And this one in a folder of its own, away from the copy of the media module the other tests use.
vorn_add_test(tst_mediamodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mediamodule.cpp LIBS vorn_views vorn_resources vorn_platform Qt6::Widgets)
set_target_properties(tst_mediamodule PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/nomedia)
# What the program asks of the allocator for a long run.
vorn_add_test(tst_freedmemory SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_freedmemory.cpp LIBS vorn_platform Qt6::Core)
# Without the network module: in the same folder of its own, where no module sits.
vorn_add_test(tst_netmodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_netmodule.cpp LIBS vorn_core vorn_platform Qt6::Core)
set_target_properties(tst_netmodule PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/nomedia)
# The single-instance channel, against Qt's own local sockets and servers on the same path.
vorn_add_test(tst_instancechannel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_instancechannel.cpp
  LIBS vorn_platform Qt6::Core Qt6::Network)
