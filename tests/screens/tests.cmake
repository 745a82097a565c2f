# The team logo tests write their HEIC fixtures with libheif's encoder.
pkg_check_modules(TEST_LIBHEIF REQUIRED IMPORTED_TARGET libheif)
target_link_libraries(TeamLogoFileTest PRIVATE PkgConfig::TEST_LIBHEIF)

# The logo view also reads its logo through a quibly-server inside the test process.
target_link_libraries(TeamSettingsViewTest PRIVATE quibly_server_http)
