# quibly-server runs on machines without a desktop.
#
# The program this build made must not load Qt's GUI modules, X11, AT-SPI or libcanberra.
# Inspects the built binary; cheap.
add_test(NAME ServerLinksNoDesktop
  COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:quibly-server>
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckServerLinks.cmake)

# A server-only build (QUIBLY_BUILD_APP=OFF) configures where the desktop's packages cannot be
# found: pkg-config sees only the server's modules and Qt's GUI modules are hidden. Configures
# only, nothing is compiled.
add_test(NAME ServerOnlyConfigure
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/server-only-configure
          -DGENERATOR=${CMAKE_GENERATOR}
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckServerOnlyConfigure.cmake)
set_tests_properties(ServerOnlyConfigure PROPERTIES TIMEOUT 120)
