# One-to-one calls: the media library binding (against the real library, which the engine loads
# from the program's folder, so this test is built beside it), the call controller on a manual
# clock, ring tones (read back with soxi), the program's own volume (pactl against the test
# PulseAudio), the call window and the share picker; pictures and benchmarks run by hand.
find_package(X11 REQUIRED)
vorn_add_test(tst_calls SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calls.cpp ${CMAKE_CURRENT_LIST_DIR}/calls_fakes.h
  LIBS vorn_views vorn_resources)
# The build's ICE server list, compiled from a sample cache value into a test of its own.
vorn_write_ice_servers("stun:127.0.0.1:3478;turn:127.0.0.1:3478?transport=udp turn:127.0.0.1:3478?transport=tcp|vorn|se\"cr\\et\n  stun:[::1]:3478 ;"
                       "${CMAKE_CURRENT_BINARY_DIR}/ice/builticeservers.inc")
vorn_add_test(tst_iceservers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_iceservers.cpp ${PROJECT_SOURCE_DIR}/calls/iceservers.cpp
  LIBS vorn_core)
target_include_directories(tst_iceservers PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/ice)
vorn_add_test(tst_ringtones SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ringtones.cpp LIBS vorn_views)
vorn_add_test(tst_appvolume SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appvolume.cpp LIBS vorn_views)
vorn_add_test(tst_callwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callwindow.cpp ${CMAKE_CURRENT_LIST_DIR}/calls_fakes.h
  LIBS vorn_views vorn_resources X11::X11)
if(TARGET vorncall)
  vorn_add_test(tst_callengine TIMEOUT 120 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callengine.cpp LIBS vorn_views)
  set_target_properties(tst_callengine PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:vorncall>)
  add_dependencies(tst_callengine vorncall)
endif()
# Pictures of the call window and the picker, light and dark (calls_shots <folder>, under xvfb-run
# with QT_QPA_PLATFORM=xcb); built beside the library, which the picker lists sources from.
vorn_add_benchmark(calls_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/calls_shots.cpp ${CMAKE_CURRENT_LIST_DIR}/calls_fakes.h
  LIBS vorn_views vorn_resources Qt6::Test)
if(TARGET calls_shots AND TARGET vorncall)
  set_target_properties(calls_shots PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:vorncall>)
endif()

# Two programs calling each other through the stand-in, in homes of their own: the program itself
# or a small client with the real controller, library and window (calls_peer).
if(TARGET vorncall)
  add_executable(calls_peer ${CMAKE_CURRENT_LIST_DIR}/calls_peer_main.cpp)
  target_compile_options(calls_peer PRIVATE ${VORN_WARNINGS})
  target_link_libraries(calls_peer PRIVATE vorn_views vorn_resources)
  set_target_properties(calls_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:vorncall>)
  add_dependencies(calls_peer vorncall)
  vorn_add_test(tst_callflow TIMEOUT 240 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callflow.cpp LIBS vorn_devserver vorn_core)
  target_compile_definitions(tst_callflow PRIVATE VORN_CALLS_PEER="$<TARGET_FILE:calls_peer>"
                                               VORN_PROGRAM="$<TARGET_FILE:VornArdis>")
  add_dependencies(tst_callflow calls_peer VornArdis)
  # A one-to-one call with video and a shared screen for half an hour (run by hand:
  # soak_call [minutes] [stats seconds], under xvfb-run with the test services).
  vorn_add_benchmark(soak_call SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak_call.cpp LIBS vorn_devserver vorn_core Qt6::Test)
  if(TARGET soak_call)
    target_compile_definitions(soak_call PRIVATE VORN_CALLS_PEER="$<TARGET_FILE:calls_peer>")
    add_dependencies(soak_call calls_peer)
    pkg_check_modules(SOAK_XCB IMPORTED_TARGET xcb)
    if(SOAK_XCB_FOUND)
      target_link_libraries(soak_call PRIVATE PkgConfig::SOAK_XCB)
      target_compile_definitions(soak_call PRIVATE VORN_SOAK_XCB=1)
    endif()
  endif()
endif()
# The call window's figures: one notification per burst, paint time, frame-to-paint latency and
# memory over a ten-minute call (bench_calls, offscreen).
vorn_add_benchmark(bench_calls SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_calls.cpp ${CMAKE_CURRENT_LIST_DIR}/calls_fakes.h
  LIBS vorn_views vorn_resources Qt6::Test)
