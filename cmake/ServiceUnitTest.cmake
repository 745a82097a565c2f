# The installed service unit is one systemd accepts as written (no unknown key, no missing
# program) and keeps its hardening. Checked on a copy that starts the program of this build.
file(READ ${CMAKE_SOURCE_DIR}/data/server/quibly-server@.service.in QUIBLY_UNIT_TEMPLATE)
string(REPLACE "@QUIBLY_SERVER_BINARY@" "$<TARGET_FILE:quibly-server>" QUIBLY_UNIT_FOR_TEST "${QUIBLY_UNIT_TEMPLATE}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/service-unit-test/quibly-server@8480.service CONTENT "${QUIBLY_UNIT_FOR_TEST}")
add_test(NAME ServerServiceUnit
  COMMAND ${CMAKE_COMMAND} -DUNIT=${CMAKE_BINARY_DIR}/service-unit-test/quibly-server@8480.service
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckServiceUnit.cmake)
