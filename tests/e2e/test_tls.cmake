# The e2e build's own TLS material, made at configure time with the openssl program: a test root
# (alone in <dir>/roots, to be built into the e2e build's proxy) and a server certificate for the
# name "localhost" that it signs, with its key, for the local server that the tests start.
# Made again when missing or when it would expire within 30 days.
function(quilvo_make_test_tls dir)
  find_program(OPENSSL_PROGRAM openssl REQUIRED)
  set(config ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_tls.cnf)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${config})
  if(EXISTS ${dir}/server.crt)
    execute_process(COMMAND ${OPENSSL_PROGRAM} x509 -checkend 2592000 -noout -in ${dir}/server.crt
                    RESULT_VARIABLE expiring OUTPUT_QUIET ERROR_QUIET)
    if(NOT expiring)
      return()
    endif()
  endif()
  message(STATUS "Making the e2e build's test root and localhost certificate in ${dir}")
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/roots)
  set(new_key -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc)
  foreach(step IN ITEMS
      "req;-x509;-config;${config};-extensions;root;${new_key};-days;3650;-subj;/CN=Quilvo E2E Test Root;-keyout;${dir}/root.key;-out;${dir}/roots/quilvo-e2e-root.crt"
      "req;-new;-config;${config};${new_key};-subj;/CN=localhost;-keyout;${dir}/server.key;-out;${dir}/server.csr"
      "x509;-req;-in;${dir}/server.csr;-CA;${dir}/roots/quilvo-e2e-root.crt;-CAkey;${dir}/root.key;-set_serial;2;-days;3650;-extfile;${config};-extensions;server;-out;${dir}/server.crt")
    execute_process(COMMAND ${OPENSSL_PROGRAM} ${step} RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(failed)
      file(REMOVE_RECURSE ${dir})
      message(FATAL_ERROR "openssl ${step} failed:\n${log}")
    endif()
  endforeach()
  file(REMOVE ${dir}/server.csr)
endfunction()
