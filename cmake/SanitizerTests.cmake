# The tests that run a second time under AddressSanitizer and UndefinedBehaviorSanitizer in CI
# (scripts/test.sh, build/sanitize): everything that covers the shared values, the embedded
# backend and its rules, the server, its stores and mail, and the services. They carry the label
# "sanitize"; the target quibly_sanitize_tests builds just what they run, so the sanitizer build
# does not compile the windows, the desktop layer's tests or the benchmarks.
set(QUIBLY_SANITIZE_TESTS
  CommonTests CloudTests CloudLocalTests CloudWireTests CloudRemoteTests
  CloudContractPostgresTest AccessRulesPostgresTest TwoAppsOnOneServerPostgresTest
  ServerHttpTests ServerMailTests ServerStoreTests ServerFaultsTests ServerProxyTests
  LostAnswerRetryTest ServerVerificationTest
  ServicesTests TeamUsageAcrossAppsPostgresTest)

add_custom_target(quibly_sanitize_tests)
add_dependencies(quibly_sanitize_tests quibly-server)
foreach(test IN LISTS QUIBLY_SANITIZE_TESTS)
  if(NOT TEST ${test})
    message(FATAL_ERROR "SanitizerTests.cmake names ${test}, which is no test")
  endif()
  set_property(TEST ${test} APPEND PROPERTY LABELS sanitize)
  # A test that runs another test's program (CloudContractPostgresTest runs CloudTests) needs
  # nothing built of its own.
  if(TARGET ${test})
    add_dependencies(quibly_sanitize_tests ${test})
  endif()
endforeach()
