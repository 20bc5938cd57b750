# The web page host of the mini-app windows (vorn-miniapp), a program of its own next to the
# client; the client links only the framed link it speaks, never the web engine.
add_library(vorn_webhostlink STATIC ${CMAKE_CURRENT_LIST_DIR}/framedchannel.cpp ${CMAKE_CURRENT_LIST_DIR}/framedchannel.h)
target_include_directories(vorn_webhostlink PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(vorn_webhostlink PRIVATE ${VORN_WARNINGS})
target_link_libraries(vorn_webhostlink PUBLIC Qt6::Core)
if(VORN_WEBENGINE)
  add_executable(vorn-miniapp ${CMAKE_CURRENT_LIST_DIR}/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pagehost.cpp ${CMAKE_CURRENT_LIST_DIR}/pagehost.h
    ${CMAKE_CURRENT_LIST_DIR}/hostedpage.cpp ${CMAKE_CURRENT_LIST_DIR}/hostedpage.h)
  target_compile_options(vorn-miniapp PRIVATE ${VORN_WARNINGS})
  target_link_libraries(vorn-miniapp PRIVATE vorn_webhostlink Qt6::Widgets Qt6::WebEngineCore Qt6::WebEngineWidgets Qt6::WebChannel)
  set_target_properties(vorn-miniapp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
