# The remote-function proxy: zp_fetch and the proxied HTTP exchange.
add_library(quilvo_proxy STATIC ${CMAKE_CURRENT_LIST_DIR}/zp_fetch.cpp)
target_include_directories(quilvo_proxy PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quilvo_proxy PUBLIC quilvo_framework quilvo_addon)
