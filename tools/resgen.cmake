# vorn-resgen: draws the generated resources (emoji pictures and index, keyword list, emoji
# catalogue, doodle tile, icon and logos) from Debian data at build time.
add_executable(vorn-resgen
  ${CMAKE_CURRENT_LIST_DIR}/resgen/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resgen/emojidata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resgen/emojiimages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resgen/keywords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resgen/catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resgen/artwork.cpp)
target_compile_options(vorn-resgen PRIVATE ${VORN_WARNINGS})
target_link_libraries(vorn-resgen PRIVATE Qt6::Gui Qt6::Svg)
