# The server's tests run it inside the test process and talk to it over loopback.
foreach(name IN ITEMS ServerHttpTest ServerListenerTest)
  target_link_libraries(${name} PRIVATE quibly_server_http)
endforeach()
