cmake_minimum_required(VERSION 3.25)
# Configures a server-only build with every desktop package out of reach; fails when the
# configure looks for one. Run as:
#   cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -DGENERATOR=<generator> -P CheckServerOnlyConfigure.cmake
file(REMOVE_RECURSE "${WORK}")
set(pcdir "${WORK}/pkgconfig")
file(MAKE_DIRECTORY "${pcdir}")

# The pkg-config modules of the server (and what they require), nothing else.
foreach(module sqlite3 libsodium libpqxx libpq libssl libcrypto)
  execute_process(COMMAND pkg-config --variable=pcfiledir ${module}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${module}")
  endif()
  file(CREATE_LINK "${dir}/${module}.pc" "${pcdir}/${module}.pc" SYMBOLIC)
endforeach()

set(hidden)
foreach(package Qt6Gui Qt6Widgets Qt6DBus Qt6Svg Qt6Charts Qt6Test Qt6Concurrent Qt6Keychain QCoro6DBus
                GTest benchmark X11)
  list(APPEND hidden -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pcdir} PKG_CONFIG_PATH=
          ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/build" -G "${GENERATOR}"
          -DQUIBLY_BUILD_APP=OFF -DQUIBLY_BUILD_TESTS=OFF -DQUIBLY_BUILD_BENCH=OFF ${hidden}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the server-only configure needs a desktop package:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
