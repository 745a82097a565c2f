# The fuzz targets of fuzz/ (a clang project of their own, built into this build folder when the
# test runs), each over its seed inputs once: a reader that crashes on a real request, or a round
# trip that no longer holds, fails here. scripts/fuzz.sh runs them for longer.
add_test(NAME FuzzSeedCorpus COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh 0)
set_tests_properties(FuzzSeedCorpus PROPERTIES TIMEOUT 900
  ENVIRONMENT "QUIBLY_FUZZ_BUILD=${CMAKE_BINARY_DIR}/fuzz")
