# Makes a test CA, a server certificate for 127.0.0.1/localhost signed by it, and an
# unrelated CA (to check that a server the client does not trust is refused).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl failed: ${err}")
  endif()
endfunction()

file(WRITE ${OUT}/server.ext "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Zelk Test CA"
    -keyout ${OUT}/ca.key -out ${OUT}/ca.pem)
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Unrelated Test CA"
    -keyout ${OUT}/other_ca.key -out ${OUT}/other_ca.pem)
run(${OPENSSL} req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1"
    -keyout ${OUT}/server.key -out ${OUT}/server.csr)
run(${OPENSSL} x509 -req -in ${OUT}/server.csr -CA ${OUT}/ca.pem -CAkey ${OUT}/ca.key -CAcreateserial
    -days 3650 -extfile ${OUT}/server.ext -out ${OUT}/server.pem)
