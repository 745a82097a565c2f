# Server tests: each binary runs with a throw-away PostgreSQL cluster of its own
# (support/postgres/with-postgres.sh), whose URL is in QUIBLY_TEST_DATABASE_URL. Set that
# variable to run them against an existing database instead (its tables get emptied).
set(QUIBLY_POSTGRES_LAUNCHER ${CMAKE_CURRENT_SOURCE_DIR}/support/postgres/with-postgres.sh)

# quibly_add_postgres_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s])
function(quibly_add_postgres_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quibly_test_support quibly_server_store quibly_server_http ${T_LIBS})
  add_test(NAME ${name} COMMAND ${QUIBLY_POSTGRES_LAUNCHER} $<TARGET_FILE:${name}>)
  set_property(TEST ${name} APPEND PROPERTY LABELS postgres)
  set_property(TEST ${name} PROPERTY ENVIRONMENT_MODIFICATION
    "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:" "AT_SPI_BUS_ADDRESS=unset:"
    "DBUS_SESSION_BUS_ADDRESS=set:unix:path=/nonexistent/quibly-tests-have-no-session-bus")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    SKIP_RETURN_CODE ${QUIBLY_TEST_SKIPPED_EXIT_CODE}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUIBLY_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUIBLY_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Every tests/server/*Test.cpp links the store library; tests that need more (the server's
# other libraries, helper programs) call quibly_add_postgres_test themselves with their LIBS.
file(GLOB server_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/server/*Test.cpp)
foreach(src IN LISTS server_tests)
  get_filename_component(name ${src} NAME_WE)
  quibly_add_postgres_test(${name} SOURCES ${src})
endforeach()
