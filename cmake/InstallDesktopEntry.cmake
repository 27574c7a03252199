# Install step that puts the standalone program in the desktop's menu: a command name without a
# space beside the program, a freedesktop desktop entry for it and the emblem as its icon. It runs
# at install time, so the entry names the programs of the prefix installed into (an install moved
# elsewhere afterwards keeps a stale menu entry until it is installed again).
if(EXISTS "${QV_INSTALL_PROGRAM}")
  set(qv_bin "${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_BINDIR}")
  set(qv_share "${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_DATADIR}")
  # One staging folder per prefix: installs into two prefixes may run at once.
  string(MD5 qv_tag "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(qv_stage "${QV_INSTALL_STAGE}/${qv_tag}")
  file(MAKE_DIRECTORY "${qv_stage}")
  file(REMOVE "${qv_stage}/quorvela-amp")
  # Relative, so that the command follows the program when the prefix moves.
  file(CREATE_LINK "Quorvela Amp" "${qv_stage}/quorvela-amp" SYMBOLIC)
  file(INSTALL "${qv_stage}/quorvela-amp" DESTINATION "${qv_bin}")
  file(INSTALL "${QV_INSTALL_ICON}" DESTINATION "${qv_share}/icons/hicolor/scalable/apps" RENAME "quorvela-amp.svg")
  set(QV_DESKTOP_EXEC "${qv_bin}/quorvela-amp")
  set(QV_DESKTOP_ICON "${qv_share}/icons/hicolor/scalable/apps/quorvela-amp.svg")
  configure_file("${QV_INSTALL_DESKTOP}" "${qv_stage}/quorvela-amp.desktop" @ONLY)
  file(INSTALL "${qv_stage}/quorvela-amp.desktop" DESTINATION "${qv_share}/applications")
endif()
