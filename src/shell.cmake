# The shell's own code: main, the main window, the navigation policy, the command dispatcher.
# quilvo_shell_code holds everything but main and calls into a proxy and an add-on library that it
# does not link: each executable names the ones it is built for. quilvo_shell is that code with the
# shipped proxy and add-on, for the tests; quilvo-accounting is the application.
add_library(quilvo_shell_code STATIC
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/navigation_policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_thread.cpp)
target_include_directories(quilvo_shell_code PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/addon)
target_link_libraries(quilvo_shell_code PUBLIC quilvo_framework quilvo_context)

add_library(quilvo_shell INTERFACE)
target_link_libraries(quilvo_shell INTERFACE quilvo_shell_code quilvo_proxy quilvo_addon)

add_executable(quilvo-accounting
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/allocation.cpp)
target_link_libraries(quilvo-accounting PRIVATE quilvo_shell)

include(GNUInstallDirs)
install(TARGETS quilvo-accounting RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
