# A process that dies of a fatal signal on purpose (and prints per-launch user ids), for the
# telemetry tests.
add_executable(quibly_telemetry_crash_helper ${CMAKE_CURRENT_LIST_DIR}/TelemetryCrashHelper.cpp)
target_link_libraries(quibly_telemetry_crash_helper PRIVATE quibly_app)
# It shares the recording sink of the test support headers.
target_include_directories(quibly_telemetry_crash_helper PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(AppTelemetryTests quibly_telemetry_crash_helper)
target_compile_definitions(AppTelemetryTests PRIVATE
  QUIBLY_CRASH_HELPER="$<TARGET_FILE:quibly_telemetry_crash_helper>")
