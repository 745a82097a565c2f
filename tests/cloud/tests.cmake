# The cloud tests share CloudTestSupport.h, whose backends include a real quibly-server inside the
# test process (on a private in-memory SQLite store, or on the PostgreSQL database named by
# QUIBLY_TEST_DATABASE_URL); RemoteClientTest also starts the server program itself.
file(GLOB cloud_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cloud/*Test.cpp)
foreach(src IN LISTS cloud_tests)
  get_filename_component(name ${src} NAME_WE)
  target_link_libraries(${name} PRIVATE quibly_server_http)
endforeach()
add_dependencies(RemoteClientTest quibly-server)

# The contract suite and the access-rules table once more through the server on a throw-away
# PostgreSQL cluster, its production store.
foreach(suite IN ITEMS CloudContract AccessRules)
  set(test ${suite}PostgresTest)
  add_test(NAME ${test}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/postgres/with-postgres.sh $<TARGET_FILE:${suite}Test>
            --gtest_filter=*QuiblyServer*)
  set_property(TEST ${test} APPEND PROPERTY LABELS postgres)
  set_property(TEST ${test} PROPERTY ENVIRONMENT_MODIFICATION
    "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:" "AT_SPI_BUS_ADDRESS=unset:"
    "DBUS_SESSION_BUS_ADDRESS=set:unix:path=/nonexistent/quibly-tests-have-no-session-bus")
  set_tests_properties(${test} PROPERTIES TIMEOUT 180
    SKIP_RETURN_CODE ${QUIBLY_TEST_SKIPPED_EXIT_CODE}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUIBLY_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUIBLY_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endforeach()

# Two apps on one server, once more with the server on a throw-away PostgreSQL cluster.
add_test(NAME TwoAppsOnOneServerPostgresTest
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/postgres/with-postgres.sh $<TARGET_FILE:TwoAppsOnOneServerTest>)
set_property(TEST TwoAppsOnOneServerPostgresTest APPEND PROPERTY LABELS postgres)
set_property(TEST TwoAppsOnOneServerPostgresTest PROPERTY ENVIRONMENT_MODIFICATION
  "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:" "AT_SPI_BUS_ADDRESS=unset:"
  "DBUS_SESSION_BUS_ADDRESS=set:unix:path=/nonexistent/quibly-tests-have-no-session-bus")
set_tests_properties(TwoAppsOnOneServerPostgresTest PROPERTIES TIMEOUT 180
  SKIP_RETURN_CODE ${QUIBLY_TEST_SKIPPED_EXIT_CODE}
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUIBLY_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUIBLY_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
