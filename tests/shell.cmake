# Sign-in, QR encoder and main window.
vorn_add_test(tst_qrcode SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qrcode.cpp LIBS vorn_views)
