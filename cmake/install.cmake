# Installing the man page and the app-defaults file (the binary itself is
# installed by app/, the tools and their pages by cli/).  Sets ms_addir and
# ms_adfile, the app-defaults directory and source file, for the check of a
# staged install (tests/install/).
include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/doc/memshade.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(MEMSHADE_HEADLESS_ONLY)
  return()
endif()

# The app-defaults file goes where the toolkit looks for it: the directory
# libXt was built with, as its pkg-config file names it.  When that lies
# under libXt's own prefix it is taken relative to ours, so that a private
# prefix keeps everything under it; otherwise (Debian: /etc/X11/app-defaults)
# it stays absolute, and DESTDIR still stages it.
set(MEMSHADE_APPDEFAULTDIR "" CACHE STRING
  "Directory of the app-defaults file (empty: ask pkg-config for libXt's appdefaultdir)")
set(ms_addir "${MEMSHADE_APPDEFAULTDIR}")
if(ms_addir STREQUAL "")
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(ms_xt_addir xt appdefaultdir)
    pkg_get_variable(ms_xt_prefix xt prefix)
  endif()
  if(ms_xt_addir AND ms_xt_prefix AND NOT ms_xt_prefix STREQUAL "/"
     AND ms_xt_addir MATCHES "^${ms_xt_prefix}/(.+)$")
    set(ms_addir "${CMAKE_MATCH_1}")
  elseif(ms_xt_addir)
    set(ms_addir "${ms_xt_addir}")
  else()
    set(ms_addir "${CMAKE_INSTALL_DATAROOTDIR}/X11/app-defaults")
  endif()
endif()
message(STATUS "app-defaults file: ${ms_addir}/Memshade")

# app/Memshade.ad is the single source of the resources: the compiled-in
# fallback list is generated from it, and it is installed as it is.
set(ms_adfile ${CMAKE_SOURCE_DIR}/app/Memshade.ad)
install(FILES ${ms_adfile} DESTINATION ${ms_addir} RENAME Memshade)
