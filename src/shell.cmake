# The shell's own code: main, the main window, the navigation policy, the command dispatcher.
# quilvo_shell holds everything but main, for the tests; quilvo-accounting is the application.
add_library(quilvo_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/navigation_policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_thread.cpp)
target_include_directories(quilvo_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quilvo_shell PUBLIC quilvo_framework quilvo_proxy quilvo_addon quilvo_context)

add_executable(quilvo-accounting
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/allocation.cpp)
target_link_libraries(quilvo-accounting PRIVATE quilvo_shell)
