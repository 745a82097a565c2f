# How a CTest test of Quibly is registered: every add_test of the project goes through
# quibly_add_test, so each test gets its launcher, its isolation and the same properties.

# The launcher of the tests that use a desktop session: it opens a private one (session bus,
# Xvfb, window manager, unlocked keyring, accessibility bus) unless the run already is inside
# the one scripts/test-session.sh opens, so a plain `ctest` never reaches the caller's own.
set(QUIBLY_SESSION_LAUNCHER ${CMAKE_SOURCE_DIR}/tests/support/session/run-test.sh)

# The launcher of the server's tests: a throw-away PostgreSQL cluster whose URL is in
# QUIBLY_TEST_DATABASE_URL. Set that variable to run them against an existing database
# instead (its tables get emptied).
set(QUIBLY_POSTGRES_LAUNCHER ${CMAKE_SOURCE_DIR}/tests/support/postgres/with-postgres.sh)

# The exit code of a test binary whose tests all passed or were skipped, with at least one
# skipped (tests/support/TestMain.cpp): CTest shows it as skipped instead of passed. A failure
# anywhere in the binary still exits 1 and shows as failed.
set(QUIBLY_TEST_SKIPPED_EXIT_CODE 77)

# quibly_add_test(<name>
#                 SOURCES <file>... [LIBS <lib>...]   a test executable <name> on the test support
#                 [HARNESS]                         (the desktop's, or with HARNESS the server's,
#                                                   which needs nothing of the desktop)
#               | COMMAND <target or program> [<arg>...]   or a command: another target's file
#                                                   (with other arguments) or any program
#                 [LAUNCHER none|session|postgres] [X11] [TIMEOUT <s>])
#   LAUNCHER session: the test uses the session bus, the keyring or the accessibility bus and
#   runs in a private desktop session. LAUNCHER postgres: it runs with a throw-away database.
#   X11: the test needs a real X display (Xvfb); it implies the session launcher. Every other
#   test runs on the offscreen platform with no display and a session bus address that leads
#   nowhere, so it cannot reach the caller's desktop by accident.
function(quibly_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 T "X11;HARNESS" "LAUNCHER;TIMEOUT" "SOURCES;LIBS;COMMAND")
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quibly_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(T_SOURCES)
    set(support quibly_test_support)
    if(T_HARNESS)
      set(support quibly_test_harness)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${support} ${T_LIBS})
    target_precompile_headers(${name} REUSE_FROM ${support})
    # A test's moc file is empty (its Q_OBJECTs are moc'ed into its own .cpp): loading the
    # precompiled header would cost more than compiling it.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    set(command ${name})
  elseif(T_COMMAND)
    set(command ${T_COMMAND})
  else()
    message(FATAL_ERROR "quibly_add_test(${name}): SOURCES or COMMAND")
  endif()
  list(POP_FRONT command program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()

  if(NOT T_LAUNCHER)
    set(T_LAUNCHER none)
  endif()
  if(T_X11)
    if(T_LAUNCHER STREQUAL "none")
      set(T_LAUNCHER session)
    elseif(NOT T_LAUNCHER STREQUAL "session")
      message(FATAL_ERROR "quibly_add_test(${name}): X11 runs in the session launcher")
    endif()
  endif()

  if(T_LAUNCHER STREQUAL "session")
    add_test(NAME ${name} COMMAND ${QUIBLY_SESSION_LAUNCHER} ${program} ${command})
  elseif(T_LAUNCHER STREQUAL "postgres")
    add_test(NAME ${name} COMMAND ${QUIBLY_POSTGRES_LAUNCHER} ${program} ${command})
  elseif(T_LAUNCHER STREQUAL "none")
    add_test(NAME ${name} COMMAND ${program} ${command})
  else()
    message(FATAL_ERROR "quibly_add_test(${name}): no launcher ${T_LAUNCHER}")
  endif()
  if(NOT T_LAUNCHER STREQUAL "none")
    set_property(TEST ${name} APPEND PROPERTY LABELS ${T_LAUNCHER})
  endif()
  if(NOT T_LAUNCHER STREQUAL "session")
    set_property(TEST ${name} PROPERTY ENVIRONMENT_MODIFICATION
      "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:" "AT_SPI_BUS_ADDRESS=unset:"
      "DBUS_SESSION_BUS_ADDRESS=set:unix:path=/nonexistent/quibly-tests-have-no-session-bus")
  endif()
  if(T_X11)
    set(platform "QT_QPA_PLATFORM=xcb")
    set_property(TEST ${name} APPEND PROPERTY LABELS x11)
    # Inside scripts/test-session.sh all X11 tests share one display and its focus.
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK x11display)
  else()
    set(platform "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    SKIP_RETURN_CODE ${QUIBLY_TEST_SKIPPED_EXIT_CODE}
    ENVIRONMENT "${platform};QUIBLY_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUIBLY_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
