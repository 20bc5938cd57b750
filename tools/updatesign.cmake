# vorn-update-sign: makes the release key pair and signed update manifests (build/bin).
add_executable(vorn-update-sign ${CMAKE_CURRENT_LIST_DIR}/updatesign/main.cpp)
target_compile_options(vorn-update-sign PRIVATE ${VORN_WARNINGS})
target_link_libraries(vorn-update-sign PRIVATE Qt6::Core PkgConfig::UPDATER_LIBS)
set_target_properties(vorn-update-sign PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
