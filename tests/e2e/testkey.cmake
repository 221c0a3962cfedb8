# Makes the key pairs of the self-update test (one signs the metadata, the
# other the program) and the build settings header that carries their public
# halves. keygen never overwrites a key: a new build of the header gets new keys.
function(make_key file placeholder)
  file(REMOVE ${file})
  execute_process(
    COMMAND ${PUBLISH} keygen ${file}
    OUTPUT_VARIABLE public_key
    ERROR_VARIABLE messages
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR public_key STREQUAL "")
    message(FATAL_ERROR "korvel-publish keygen failed (${status}): ${messages}")
  endif()
  string(REPLACE "${placeholder}" "${public_key}" replaced "${text}")
  set(text "${replaced}" PARENT_SCOPE)
endfunction()

file(READ ${TEMPLATE} text)
make_key(${KEY} "@E2E_PUBLIC_KEY@")
make_key(${PROGRAM_KEY} "@E2E_PROGRAM_PUBLIC_KEY@")
file(WRITE ${OUT} "${text}")
