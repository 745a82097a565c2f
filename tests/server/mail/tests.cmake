# The server's outgoing mail: one test executable per tests/server/mail/*Test.cpp, linked with
# the mail library (the SMTP sink is part of the test-support library).
file(GLOB mail_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Test.cpp)
foreach(src IN LISTS mail_tests)
  get_filename_component(name ${src} NAME_WE)
  quibly_add_test(${name} SOURCES ${src} LIBS quibly_server_mail)
endforeach()
