# The remote-function proxy: zp_fetch and the proxied HTTP exchange, with the TLS root set that is
# built into the program from Debian's copy of the Mozilla roots.
set(QUILVO_ROOT_CERTIFICATE_DIR /usr/share/ca-certificates/mozilla CACHE PATH
    "Folder of PEM root certificates (*.crt) built into the proxy's TLS configuration")

file(GLOB QUILVO_ROOT_CERTIFICATE_FILES CONFIGURE_DEPENDS ${QUILVO_ROOT_CERTIFICATE_DIR}/*.crt)
list(SORT QUILVO_ROOT_CERTIFICATE_FILES)
if(NOT QUILVO_ROOT_CERTIFICATE_FILES)
  message(FATAL_ERROR "No root certificates in ${QUILVO_ROOT_CERTIFICATE_DIR} (install ca-certificates)")
endif()
# One string per certificate: a single literal of all of them would pass the length ISO C++
# compilers must support.
set(QUILVO_ROOT_ENTRIES "")
foreach(certificate_file IN LISTS QUILVO_ROOT_CERTIFICATE_FILES)
  file(READ ${certificate_file} certificate_pem)
  string(STRIP "${certificate_pem}" certificate_pem)
  if(NOT certificate_pem MATCHES "^-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${certificate_file} is not a PEM certificate")
  endif()
  string(APPEND QUILVO_ROOT_ENTRIES "    R\"PEM(${certificate_pem}\n)PEM\",\n")
endforeach()
list(LENGTH QUILVO_ROOT_CERTIFICATE_FILES QUILVO_ROOT_COUNT)
message(STATUS "Built-in TLS roots: ${QUILVO_ROOT_COUNT} from ${QUILVO_ROOT_CERTIFICATE_DIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zp_root_certificates.cpp.in
               ${CMAKE_CURRENT_BINARY_DIR}/zp_root_certificates.cpp @ONLY)

add_library(quilvo_proxy STATIC
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gzip_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_response_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zp_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zp_fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zp_fetch_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zp_tls.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/zp_root_certificates.cpp)
target_include_directories(quilvo_proxy PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(quilvo_proxy PRIVATE QUILVO_VERSION="${PROJECT_VERSION}")
target_link_libraries(quilvo_proxy PUBLIC quilvo_framework quilvo_addon OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
