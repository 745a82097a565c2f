# What `cmake --install` lays out: the binary, the applications-menu entry (valid by the
# freedesktop rules) and the icon in the hicolor theme it names.
quibly_add_test(InstallLayout
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-test
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckInstall.cmake)
