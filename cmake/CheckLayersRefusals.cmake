cmake_minimum_required(VERSION 3.25)
# The layer check on a small tree of its own: the app's client of the server (cloud/remote,
# CloudServices, TeamFunctions) is refused to the rest of cloud/ and to the server, and allowed
# to itself and to the app's layers. Run as:
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK=<scratch dir> -P CheckLayersRefusals.cmake
file(REMOVE_RECURSE "${WORK}")
set(src "${WORK}/src")

# file | include | whether the check refuses it
set(cases
  "cloud/local/Rules.cpp|cloud/remote/RemoteBackend.h|refused"
  "cloud/Shared.cpp|cloud/CloudServices.h|refused"
  "server/http/Handler.cpp|cloud/CloudServices.h|refused"
  "server/store/Store.cpp|cloud/remote/RemoteOptions.h|refused"
  "server/main.cpp|cloud/TeamFunctions.h|refused"
  "server/mail/Mail.cpp|cloud/local/BackendCore.h|allowed"
  "cloud/remote/Client.cpp|cloud/local/LocalOptions.h|allowed"
  "cloud/CloudServices.cpp|cloud/remote/RemoteBackend.h|allowed"
  "services/Service.cpp|cloud/CloudServices.h|allowed"
  "app/App.cpp|cloud/TeamFunctions.h|allowed")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  file(WRITE "${src}/${file}" "#include \"${include}\"\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${src} -DSTAMP=${WORK}/stamp -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the layer check let every include through")
endif()
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  list(GET parts 2 expected)
  string(FIND "${err}" "src/${file}: #include \"${include}\"" at)
  if(expected STREQUAL "refused" AND at EQUAL -1)
    string(APPEND failures "  not refused: ${file} including ${include}\n")
  elseif(expected STREQUAL "allowed" AND NOT at EQUAL -1)
    string(APPEND failures "  refused: ${file} including ${include}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "the layer check judged wrongly:\n${failures}\nits output:\n${err}")
endif()
