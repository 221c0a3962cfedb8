# Makes the key pair of the self-update test and the build settings header
# that carries its public half. keygen never overwrites a key: a new build of
# the header gets a new key.
file(REMOVE ${KEY})
execute_process(
  COMMAND ${PUBLISH} keygen ${KEY}
  OUTPUT_VARIABLE public_key
  ERROR_VARIABLE messages
  RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR public_key STREQUAL "")
  message(FATAL_ERROR "korvel-publish keygen failed (${status}): ${messages}")
endif()
file(READ ${TEMPLATE} text)
string(REPLACE "@E2E_PUBLIC_KEY@" "${public_key}" text "${text}")
file(WRITE ${OUT} "${text}")
