cmake_minimum_required(VERSION 3.25)
# Fails when systemd finds fault with the unit or rates its exposure above 3.0 ("OK").
# Run as: cmake -DUNIT=<unit file> -P CheckServiceUnit.cmake
find_program(SYSTEMD_ANALYZE systemd-analyze REQUIRED)
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify "${UNIT}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Unknown keys are only warnings: any message at all is a fault.
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${UNIT} (exit ${rc}):\n${out}${err}")
endif()
execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=true --threshold=30 --no-pager "${UNIT}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "systemd-analyze security rates ${UNIT} above 3.0:\n${out}${err}")
endif()
message(STATUS "${UNIT}: verified")
