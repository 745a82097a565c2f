# The clipboard keeping test has a 4000x4000 image encoded three times: seconds on an idle
# machine, a minute or more on a loaded one. A test that runs long is no failure.
set_tests_properties(ClipboardSnapshotX11Test PROPERTIES TIMEOUT 600)
