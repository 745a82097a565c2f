cmake_minimum_required(VERSION 3.25)
# A server-only build (QUIBLY_BUILD_APP=OFF) with every desktop package out of reach: configures
# it with the tests on, fails when the configure looks for a desktop package, builds it (the
# server, its tests and the shared backend's on the server's harness) and runs its tests but
# those SKIP names (a ctest regular expression). Run as:
#   cmake -DSOURCE=<source dir> -DWORK=<build folder> -DGENERATOR=<generator>
#         [-DBUILD_TYPE=<type>] [-DLAUNCHER=<compiler launcher>] [-DSKIP=<regex>]
#         [-DOPTIONS=<more configure arguments, ;-separated>] -P CheckServerOnlyConfigure.cmake
# WORK is kept between runs, so a second run builds only what changed.
set(pcdir "${WORK}/server-only-pkgconfig")
file(REMOVE_RECURSE "${pcdir}")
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

# GoogleTest stays visible: the server's tests are built.
set(hidden)
foreach(package Qt6Gui Qt6Widgets Qt6DBus Qt6Svg Qt6Charts Qt6Test Qt6Concurrent Qt6Keychain QCoro6DBus
                benchmark X11)
  list(APPEND hidden -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()
set(options -DQUIBLY_BUILD_APP=OFF -DQUIBLY_BUILD_TESTS=ON -DQUIBLY_BUILD_BENCH=OFF)
if(BUILD_TYPE)
  list(APPEND options -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
endif()
list(APPEND options ${OPTIONS})
if(LAUNCHER)
  list(APPEND options -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pcdir} PKG_CONFIG_PATH=
          ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}" -G "${GENERATOR}" ${options} ${hidden}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the server-only configure needs a desktop package:\n${out}\n${err}")
endif()

# The compiler cache as scripts/build.sh sets it up: paths under the source folder's parent
# count relative to it, so this folder reuses the objects of a build folder at the same depth.
set(cache_env)
if(LAUNCHER MATCHES "ccache")
  get_filename_component(base "${SOURCE}" DIRECTORY)
  set(sloppiness "pch_defines,time_macros")
  if(DEFINED ENV{CCACHE_SLOPPINESS} AND NOT "$ENV{CCACHE_SLOPPINESS}" STREQUAL "")
    set(sloppiness "$ENV{CCACHE_SLOPPINESS},${sloppiness}")
  endif()
  set(cache_env CCACHE_BASEDIR=${base} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=${sloppiness})
endif()

# As many jobs as scripts/build.sh takes.
if(DEFINED ENV{QUIBLY_BUILD_JOBS} AND NOT "$ENV{QUIBLY_BUILD_JOBS}" STREQUAL "")
  set(cores $ENV{QUIBLY_BUILD_JOBS})
else()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${cache_env} ${CMAKE_COMMAND} --build "${WORK}" --parallel ${cores}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the server-only build failed:\n${out}\n${err}")
endif()

set(skip)
if(SKIP)
  set(skip -E "${SKIP}")
endif()
execute_process(COMMAND ctest --output-on-failure --parallel ${cores} --no-tests=error ${skip}
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the server-only build's tests failed:\n${err}")
endif()
