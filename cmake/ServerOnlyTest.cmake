# quibly-server runs on machines without a desktop.
#
# The program this build made must not load Qt's GUI modules, X11, AT-SPI or libcanberra, nor
# hold the app's client of the server (cloud::remote, CloudServices).
# Inspects the built binary; cheap.
add_test(NAME ServerLinksNoDesktop
  COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:quibly-server>
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckServerLinks.cmake)

# The layer check keeps the app's client of the server out of the shared cloud library and the
# server (checked on a small tree of its own).
add_test(NAME LayerCheckRefusesClient
  COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
          -DWORK=${CMAKE_BINARY_DIR}/layer-check-refusals -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayersRefusals.cmake)

# scripts/test.sh turns it off: its sanitizer run is this same server-only build.
if(NOT QUIBLY_BUILD_APP OR NOT QUIBLY_SERVER_ONLY_BUILD_TEST)
  return()
endif()
# A server-only build (QUIBLY_BUILD_APP=OFF) configures where the desktop's packages cannot be
# found (pkg-config sees only the server's modules, Qt's GUI modules are hidden), builds with its
# tests on the server's harness, and runs them, but for the checks that would only repeat what
# this build's copies of them find (the fuzz seeds, the service unit, the layer check). Its
# folder sits beside this one, at the same depth, so that the compiler cache serves it the
# objects this build made: what is left is linking and the test run.
add_test(NAME ServerOnlyBuild
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}-server-only
          -DGENERATOR=${CMAKE_GENERATOR} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
          -DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER} "-DSKIP=^(FuzzSeedCorpus|ServerServiceUnit|LayerCheckRefusesClient)$"
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckServerOnlyConfigure.cmake)
set_tests_properties(ServerOnlyBuild PROPERTIES TIMEOUT 1800)
