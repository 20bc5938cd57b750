# The call media library: its text protocol alone, the library through its C interface (two
# peers in a real call over loopback, screen capture under the test X server), and the frame
# path benchmark.
if(TARGET vorncall_protocol)
  vorn_add_test(tst_callmedia_protocol
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callmedia_protocol.cpp
    LIBS vorncall_protocol)
endif()

if(TARGET vorncall)
  find_package(X11 REQUIRED)
  vorn_add_test(tst_callmedia TIMEOUT 240
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callmedia.cpp
            ${CMAKE_CURRENT_LIST_DIR}/callmedia_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/callmedia_peer.h
            ${CMAKE_CURRENT_LIST_DIR}/callmedia_remotepeer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/callmedia_remotepeer.h
    LIBS Qt6::Network X11::X11 ${CMAKE_DL_LIBS})
  # The other end of a two-peer call, in a process of its own.
  add_executable(vorncall_test_peer
    ${CMAKE_CURRENT_LIST_DIR}/callmedia_peer_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/callmedia_peer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/callmedia_peer.h)
  target_include_directories(vorncall_test_peer PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(vorncall_test_peer PRIVATE ${VORN_WARNINGS})
  target_link_libraries(vorncall_test_peer PRIVATE Qt6::Core Qt6::Network ${CMAKE_DL_LIBS})
  target_include_directories(tst_callmedia PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(tst_callmedia PRIVATE VORNCALL_LIBRARY="$<TARGET_FILE:vorncall>"
                                                VORNCALL_TEST_PEER="$<TARGET_FILE:vorncall_test_peer>"
                                                VORNCALL_WRTC_PEER="${CMAKE_CURRENT_LIST_DIR}/wrtc_peer.js")
  add_dependencies(tst_callmedia vorncall vorncall_test_peer)

  # The frame sink alone, on libwebrtc's own frame types.
  if(VORN_TGOWT_PREFIX)
    find_package(tg_owt REQUIRED CONFIG PATHS "${VORN_TGOWT_PREFIX}" NO_DEFAULT_PATH)
    vorn_add_test(tst_callmedia_framesink
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callmedia_framesink.cpp
              ${PROJECT_SOURCE_DIR}/callmedia/framesink.cpp
              ${PROJECT_SOURCE_DIR}/callmedia/host.cpp
      LIBS vorncall_protocol tg_owt::tg_owt)
    target_include_directories(tst_callmedia_framesink PRIVATE ${PROJECT_SOURCE_DIR})
    # libwebrtc's sigslot and Qt's keywords do not mix; the archive is built with NDEBUG.
    target_compile_definitions(tst_callmedia_framesink PRIVATE NDEBUG QT_NO_KEYWORDS)

    # What a remote offer's video may ask of our receiver.
    vorn_add_test(tst_callmedia_remoteoffer
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callmedia_remoteoffer.cpp
              ${PROJECT_SOURCE_DIR}/callmedia/remoteoffer.cpp
      LIBS tg_owt::tg_owt)
    target_include_directories(tst_callmedia_remoteoffer PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(tst_callmedia_remoteoffer PRIVATE NDEBUG QT_NO_KEYWORDS)
  endif()

  # The frame path as a remote frame takes it: I420 to ARGB in the sink, then the host copies
  # the pixels inside its callback; against a plain copy of the same bytes.
  if(VORN_BUILD_BENCHMARKS AND VORN_TGOWT_PREFIX)
    vorn_add_benchmark(bench_callmedia_frames
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_callmedia_frames.cpp
              ${PROJECT_SOURCE_DIR}/callmedia/framesink.cpp
              ${PROJECT_SOURCE_DIR}/callmedia/host.cpp
      LIBS vorncall_protocol tg_owt::tg_owt)
    if(TARGET bench_callmedia_frames)
      target_include_directories(bench_callmedia_frames PRIVATE ${PROJECT_SOURCE_DIR})
      target_compile_definitions(bench_callmedia_frames PRIVATE NDEBUG)
    endif()
  endif()
endif()
