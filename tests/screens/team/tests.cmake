# The team logo tests write their HEIC fixtures with libheif's encoder.
pkg_check_modules(TEST_LIBHEIF REQUIRED IMPORTED_TARGET libheif)
target_link_libraries(ScreensTeamTests PRIVATE PkgConfig::TEST_LIBHEIF)
