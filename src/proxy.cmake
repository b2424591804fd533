# The remote-function proxy: zp_fetch and the proxied HTTP exchange, with the TLS root set that is
# built into the program from Debian's copy of the Mozilla roots.
set(QUILVO_ROOT_CERTIFICATE_DIR /usr/share/ca-certificates/mozilla CACHE PATH
    "Folder of PEM root certificates (*.crt) built into the proxy's TLS configuration")

# The HTTP client and the TLS configuration do not depend on the base URL or the root set (the
# roots come from zp_root_certificates(), which each proxy library defines), so they are compiled
# once and put into every proxy library.
add_library(quilvo_proxy_client OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gzip_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_response_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zp_tls.cpp)
target_include_directories(quilvo_proxy_client PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(quilvo_proxy_client PRIVATE QUILVO_VERSION="${PROJECT_VERSION}")
target_link_libraries(quilvo_proxy_client PUBLIC quilvo_framework OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)

# quilvo_add_proxy_library(<name> BASE_URL <url> ROOT_DIRS <folder>...): a static library with
# zp_fetch for the remote service at <url> ("https://", a host, "/"), trusting exactly the PEM
# certificates (*.crt) in the given folders. Both are fixed at build time: nothing at run time can
# change where zp_fetch may go or whom it trusts. quilvo_shell_code links no proxy library; each
# executable links the one it is built for.
function(quilvo_add_proxy_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BASE_URL" "ROOT_DIRS")
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name})

  set(root_files "")
  foreach(dir IN LISTS arg_ROOT_DIRS)
    file(GLOB dir_files CONFIGURE_DEPENDS ${dir}/*.crt)
    if(NOT dir_files)
      message(FATAL_ERROR "No root certificates in ${dir} (install ca-certificates)")
    endif()
    list(SORT dir_files)
    list(APPEND root_files ${dir_files})
  endforeach()
  # One string per certificate: a single literal of all of them would pass the length ISO C++
  # compilers must support.
  set(QUILVO_ROOT_ENTRIES "")
  foreach(certificate_file IN LISTS root_files)
    file(READ ${certificate_file} certificate_pem)
    string(STRIP "${certificate_pem}" certificate_pem)
    if(NOT certificate_pem MATCHES "^-----BEGIN CERTIFICATE-----")
      message(FATAL_ERROR "${certificate_file} is not a PEM certificate")
    endif()
    string(APPEND QUILVO_ROOT_ENTRIES "    R\"PEM(${certificate_pem}\n)PEM\",\n")
  endforeach()
  list(LENGTH root_files root_count)
  list(JOIN arg_ROOT_DIRS ", " root_dirs_text)
  message(STATUS "${name}: ${arg_BASE_URL}, ${root_count} built-in TLS roots from ${root_dirs_text}")

  set(QUILVO_ROOT_CERTIFICATE_DIR "${root_dirs_text}")  # named in the generated file's comment
  set(QUILVO_ZP_BASE_URL "${arg_BASE_URL}")
  configure_file(${PROJECT_SOURCE_DIR}/src/zp_root_certificates.cpp.in ${out_dir}/zp_root_certificates.cpp @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/src/build_settings.hpp.in ${out_dir}/build_settings.hpp @ONLY)

  add_library(${name} STATIC
    ${PROJECT_SOURCE_DIR}/src/zp_exchange.cpp
    ${PROJECT_SOURCE_DIR}/src/zp_fetch.cpp
    ${PROJECT_SOURCE_DIR}/src/zp_fetch_codec.cpp
    ${out_dir}/zp_root_certificates.cpp
    $<TARGET_OBJECTS:quilvo_proxy_client>)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${out_dir})
  target_link_libraries(${name} PUBLIC quilvo_framework OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
endfunction()

# What the application ships with.
quilvo_add_proxy_library(quilvo_proxy BASE_URL "${QUILVO_ZP_BASE_URL}" ROOT_DIRS ${QUILVO_ROOT_CERTIFICATE_DIR})
