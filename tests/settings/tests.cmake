# Settings window, pages and the updater, against the stand-in. Each test program links a release
# key of its own, made when it starts (tests/settings/settings_env.h).
set(_settings_libs vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
vorn_add_test(tst_updater SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_updater.cpp LIBS ${_settings_libs})
# It also runs the release tool.
add_dependencies(tst_updater vorn-update-sign)
target_compile_definitions(tst_updater PRIVATE VORN_UPDATE_SIGN="$<TARGET_FILE:vorn-update-sign>")
vorn_add_test(tst_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings.cpp LIBS ${_settings_libs})
# Page build times and how long the GUI thread stalls while a 200 MB update is verified and
# unpacked (run by hand: bench_settings).
vorn_add_benchmark(bench_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_settings.cpp LIBS ${_settings_libs} Qt6::Test)
# Pictures of every settings page, the update bar and the update window, light and dark
# (run by hand: settings_shots <folder>).
vorn_add_benchmark(settings_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_shots.cpp LIBS ${_settings_libs} Qt6::Test)
# The pages that talk to the service (account, devices, privacy, VIP, coins, help).
vorn_add_test(tst_accountpages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accountpages.cpp LIBS ${_settings_libs})
