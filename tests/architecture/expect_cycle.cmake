# cmake -DGRAPH=script -DTREE=folder -DCYCLE=text -P expect_cycle.cmake:
# the architecture graph of TREE must fail and name the cycle CYCLE.
execute_process(COMMAND ${GRAPH} ${TREE} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${output}" "cycle: ${CYCLE}\n" found)
if(NOT result EQUAL 1 OR found EQUAL -1 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "expected exit 1 naming the cycle ${CYCLE}, got ${result}:\n${output}${errors}")
endif()
