cmake_minimum_required(VERSION 3.25)
# Refuses an include that points up the layers, or X11/AT-SPI headers outside src/platform.
# Run as: cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P CheckLayers.cmake
#
# Each layer may include itself and the layers listed after it; no layer but the server itself
# may include server/.
set(allowed_common  "common")
set(allowed_cloud   "cloud;common")
set(allowed_platform "platform;common")
set(allowed_services "services;cloud;platform;common")
set(allowed_app     "app;services;cloud;platform;common")
set(allowed_ui      "ui;app;services;cloud;platform;common")
set(allowed_screens "screens;ui;app;services;cloud;platform;common")
# The server sits beside the app: it uses the backend logic of cloud/ and nothing of the desktop.
# services/ only for the team function it runs as the embedded backend does (dissolveTeam lives
# there today; once it moves into cloud/, services/ leaves this list).
set(allowed_server  "server;services;cloud;common")
set(layers common cloud platform services app ui screens server)

set(errors "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^#include [\"<]")
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include \"([a-z]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(target IN_LIST layers AND NOT target IN_LIST allowed_${layer})
          string(APPEND errors "  src/${rel}: ${line} (${layer} may include only: ${allowed_${layer}})\n")
        endif()
      endif()
      if(NOT layer STREQUAL "platform" AND line MATCHES "^#include <(X11/|atspi/|xcb/)")
        string(APPEND errors "  src/${rel}: ${line} (X11 and AT-SPI headers belong to src/platform)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "Includes against the layer order:\n${errors}")
endif()
file(WRITE "${STAMP}" "ok\n")
