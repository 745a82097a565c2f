# Benchmarks of the server run it in-process.
if(TARGET ServerBench)
  target_link_libraries(ServerBench PRIVATE quibly_server_http)
endif()
