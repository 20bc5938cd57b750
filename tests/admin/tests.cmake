# Profiles: the profile window and its info panel, member order, shared media, member actions.
vorn_add_test(tst_profiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_profiles.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
# The rebuild of a 10,000-member group's profile and its member sort (run by hand).
vorn_add_benchmark(bench_profiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_profiles.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
# Pictures of a person's and a group's profile, light and dark (profile_shots <folder>).
vorn_add_benchmark(profile_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
# Chat administration: the rights model the stand-in enforces, the dialog's pages, adding people.
vorn_add_test(tst_chatadmin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chatadmin.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets Qt6::Network)
# The add-members filter over a pool of 10,000 and the administrators page fill (run by hand).
vorn_add_benchmark(bench_chatadmin SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chatadmin.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
# Pictures of every page of the administration dialog, light and dark (managechat_shots <folder>).
vorn_add_benchmark(managechat_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/managechat_shots.cpp
  LIBS vorn_views vorn_resources vorn_devserver Qt6::Widgets)
