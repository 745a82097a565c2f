# X11 tests drive the keyboard and read windows through Xlib/XTest themselves.
foreach(t KeyMonitorX11Test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE PkgConfig::X11DEPS)
  endif()
endforeach()
