# Desktop integration on `cmake --install`: the menu entry and the application icon in the hicolor
# theme, named after the application identifier so the desktop matches the running window to it.
include(GNUInstallDirs)
set(QUILVO_APP_ID de.brenvik.quilvoaccounting)

install(FILES ${PROJECT_SOURCE_DIR}/icons/${QUILVO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS QUILVO_ICON_SIZES)
  install(FILES ${QUILVO_ICON_PNG_DIR}/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${QUILVO_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps
        RENAME ${QUILVO_APP_ID}.png)
install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUILVO_APP_ID}.svg)
