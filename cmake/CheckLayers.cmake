cmake_minimum_required(VERSION 3.25)
# Refuses an include that points up the layers, or X11/AT-SPI headers outside src/platform.
# Run as: cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P CheckLayers.cmake
#
# Each layer may include itself and the layers listed after it; no layer but the server itself
# may include server/.
set(allowed_common  "common")
# cloud/ holds two libraries: what the app and the server both run ("cloud"), and the app's
# client of the hosted services ("cloud/client": CloudServices, TeamFunctions and remote/, the
# files QUIBLY_CLOUD_CLIENT in src/CMakeLists.txt names). Only the app's layers see the client.
set(allowed_cloud   "cloud;common")
set(allowed_cloud_client "cloud/client;cloud;common")
set(allowed_platform "platform;common")
set(allowed_services "services;cloud/client;cloud;platform;common")
set(allowed_app     "app;services;cloud/client;cloud;platform;common")
set(allowed_ui      "ui;app;services;cloud/client;cloud;platform;common")
set(allowed_screens "screens;ui;app;services;cloud/client;cloud;platform;common")
# The server sits beside the app: it uses the backend logic of cloud/ and nothing of the desktop.
# Inside it the parts are layered too: the stores, then mail (which queues and sends through the
# stores), then the transport; src/server/main.cpp puts them together.
set(allowed_server_store "server/store;cloud;common")
set(allowed_server_mail  "server/mail;server/store;cloud;common")
set(allowed_server_http  "server/http;server/mail;server/store;cloud;common")
set(allowed_server       "server;server/http;server/mail;server/store;cloud;common")
set(layers common cloud platform services app ui screens server)

# The layer of a file or an include, from its path under src/: the server's parts count one by
# one ("server/store"), anything else directly under server/ is the server itself; the app's
# client in cloud/ is "cloud/client".
function(layer_of path out)
  if(path MATCHES "^cloud/(remote/|CloudServices\\.|TeamFunctions\\.)")
    set(${out} "cloud/client" PARENT_SCOPE)
  elseif(path MATCHES "^server/([a-z]+)/")
    set(${out} "server/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^([a-z]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(errors "")
foreach(top IN LISTS layers)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${top}/*.h" "${SOURCE_DIR}/${top}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^#include [\"<]")
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    layer_of("${rel}" layer)
    string(REPLACE "/" "_" key "${layer}")
    if(NOT DEFINED allowed_${key})
      string(APPEND errors "  src/${rel}: not in a known part of the server (add its folder to cmake/CheckLayers.cmake)\n")
      continue()
    endif()
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include \"([^\"]+)\"")
        layer_of("${CMAKE_MATCH_1}" target)
        string(REGEX REPLACE "/.*" "" target_top "${target}")
        if(target_top IN_LIST layers AND NOT target IN_LIST allowed_${key})
          string(APPEND errors "  src/${rel}: ${line} (${layer} may include only: ${allowed_${key}})\n")
        endif()
      endif()
      if(NOT top STREQUAL "platform" AND line MATCHES "^#include <(X11/|atspi/|xcb/)")
        string(APPEND errors "  src/${rel}: ${line} (X11 and AT-SPI headers belong to src/platform)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "Includes against the layer order:\n${errors}")
endif()
file(WRITE "${STAMP}" "ok\n")
