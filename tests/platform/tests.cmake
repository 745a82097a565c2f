# The window whose selection the capture tests read.
add_executable(selection_helper ${CMAKE_CURRENT_SOURCE_DIR}/platform/selection_helper/main.cpp)
target_link_libraries(selection_helper PRIVATE Qt6::Widgets)

# X11 tests drive the keyboard and read windows through Xlib/XTest themselves.
foreach(t KeyMonitorX11Test SelectionCaptureX11Test SelectionSourcesX11Test KeyGrabberX11Test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE PkgConfig::X11DEPS)
    target_compile_definitions(${t} PRIVATE SELECTION_HELPER="$<TARGET_FILE:selection_helper>")
    add_dependencies(${t} selection_helper)
  endif()
endforeach()
