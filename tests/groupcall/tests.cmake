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
