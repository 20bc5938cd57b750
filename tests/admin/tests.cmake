# Profiles: the profile window and its info panel, member order, shared media, member actions.
vorn_add_test(tst_profiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_profiles.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
# The rebuild of a 10,000-member group's profile and its member sort (run by hand).
vorn_add_benchmark(bench_profiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_profiles.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
# Pictures of a person's and a group's profile, light and dark (profile_shots <folder>).
vorn_add_benchmark(profile_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
