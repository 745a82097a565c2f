# A process that dies of a fatal signal on purpose (and prints per-launch user ids), for the
# telemetry tests.
add_executable(quibly_telemetry_crash_helper ${CMAKE_CURRENT_LIST_DIR}/TelemetryCrashHelper.cpp)
target_link_libraries(quibly_telemetry_crash_helper PRIVATE quibly_app)
# It shares the recording sink of the test support headers.
target_include_directories(quibly_telemetry_crash_helper PRIVATE ${CMAKE_SOURCE_DIR}/tests)
foreach(test TelemetryCrashTest TelemetryAnalyticsTest)
  add_dependencies(${test} quibly_telemetry_crash_helper)
  target_compile_definitions(${test} PRIVATE
    QUIBLY_CRASH_HELPER="$<TARGET_FILE:quibly_telemetry_crash_helper>")
endforeach()

# The end-to-end reply test drives the selection helper application of the platform tests.
add_dependencies(ReplyEndToEndX11Test selection_helper)

# The clipboard snapshot test uses the selection helper as a clipboard owner, and Xlib for
# one that never answers.
target_link_libraries(ClipboardSnapshotX11Test PRIVATE PkgConfig::X11DEPS)
target_compile_definitions(ClipboardSnapshotX11Test PRIVATE SELECTION_HELPER="$<TARGET_FILE:selection_helper>")
add_dependencies(ClipboardSnapshotX11Test selection_helper)
# It has a 4000x4000 image encoded three times: seconds on an idle machine, a minute or more
# on a loaded one. A test that runs long is no failure.
set_tests_properties(ClipboardSnapshotX11Test PROPERTIES TIMEOUT 600)
