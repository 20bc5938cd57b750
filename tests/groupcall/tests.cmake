# Group calls: the signalling codec (byte tables, malformed input, and both directions against
# LiveKit's own definitions when npm has installed them), its seeded random inputs with the replay
# of what tools/fuzz-groupcall.sh kept, and its benchmark (run by hand).
vorn_add_test(tst_signalcodec SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signalcodec.cpp LIBS vorn_views)
target_compile_definitions(tst_signalcodec PRIVATE VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

vorn_add_test(tst_signalcodec_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signalcodec_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/signalcodec_exercise.cpp
  LIBS vorn_views)
target_compile_definitions(tst_signalcodec_fuzz PRIVATE
  VORN_SIGNALCODEC_CORPUS="${CMAKE_CURRENT_LIST_DIR}/fuzz/signalcodec")

vorn_add_benchmark(bench_signalcodec SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_signalcodec.cpp LIBS vorn_views)

# The call bar against the stand-in's group call routes and hub events, on a manual clock.
vorn_add_test(tst_callbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callbar.cpp LIBS vorn_views vorn_devserver Qt6::WebSockets)
# Pictures of the bar, light and dark (run by hand: callbar_shots <folder>, offscreen).
vorn_add_benchmark(callbar_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/callbar_shots.cpp LIBS vorn_views)

# The group call session: the stand-in's admission and a scripted media server over loopback,
# the engine faked, timers on a manual clock.
vorn_add_test(tst_groupcall SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_groupcall.cpp ${PROJECT_SOURCE_DIR}/tests/calls/calls_fakes.h
  LIBS vorn_views vorn_devserver Qt6::WebSockets)

# Separate programs in one group call and one live stream through the stand-in and its media
# server, with the real session, media library and window (groupcall_peer).
if(TARGET vorncall AND TARGET vorn-sfu)
  add_executable(groupcall_peer ${CMAKE_CURRENT_LIST_DIR}/groupcall_peer_main.cpp)
  target_compile_options(groupcall_peer PRIVATE ${VORN_WARNINGS})
  target_link_libraries(groupcall_peer PRIVATE vorn_views vorn_resources)
  set_target_properties(groupcall_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:vorncall>)
  add_dependencies(groupcall_peer vorncall)
  vorn_add_test(tst_groupcallflow TIMEOUT 300 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_groupcallflow.cpp LIBS vorn_views vorn_devserver Qt6::WebSockets)
  target_compile_definitions(tst_groupcallflow PRIVATE VORN_GROUPCALL_PEER="$<TARGET_FILE:groupcall_peer>"
                                                    VORN_SFU="$<TARGET_FILE:vorn-sfu>")
  add_dependencies(tst_groupcallflow groupcall_peer vorn-sfu)
  # Nine programs with video in one group call for a quarter of an hour (run by hand:
  # soak_groupcall [minutes] [stats seconds], under xvfb-run with the test services).
  vorn_add_benchmark(soak_groupcall SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak_groupcall.cpp LIBS vorn_devserver vorn_core Qt6::Test)
  if(TARGET soak_groupcall)
    target_compile_definitions(soak_groupcall PRIVATE VORN_GROUPCALL_PEER="$<TARGET_FILE:groupcall_peer>"
                                                      VORN_SFU="$<TARGET_FILE:vorn-sfu>")
    add_dependencies(soak_groupcall groupcall_peer vorn-sfu)
  endif()
endif()

# The window with nine videos: paint time per frame and repaints per second, and its pictures
# (run by hand: bench_groupcallwindow [folder], offscreen).
vorn_add_benchmark(bench_groupcallwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_groupcallwindow.cpp LIBS vorn_views vorn_resources)

# The window's grid, status line, buttons, pill and frame-driven paints (offscreen).
vorn_add_test(tst_groupcallwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_groupcallwindow.cpp LIBS vorn_views vorn_resources)
