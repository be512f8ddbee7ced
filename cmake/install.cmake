# Installing the man page and the app-defaults file (the binary itself is
# installed by app/), and the checks that keep both sound.  Included at the
# end of the top-level CMakeLists.txt, when every target is known.
include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/doc/memshade.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The man page must format without a single warning.
if(NOT MEMSHADE_SANITIZE)
  add_test(NAME man_page_warnings
    COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_SOURCE_DIR}/doc/memshade.1
            -P ${CMAKE_CURRENT_LIST_DIR}/check-man.cmake)
  set_tests_properties(man_page_warnings PROPERTIES LABELS "install")
endif()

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

# A staged install must bring the binary, the man page and the app-defaults
# file, the last one identical to its source.
add_test(NAME install_staged
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
          -DSTAGE=${CMAKE_BINARY_DIR}/install-check -DADDIR=${ms_addir}
          -DMANDIR=${CMAKE_INSTALL_MANDIR} -DADFILE=${ms_adfile}
          -P ${CMAKE_CURRENT_LIST_DIR}/check-install.cmake)
set_tests_properties(install_staged PROPERTIES LABELS "install")

# The options test compares the app-defaults file with the compiled-in
# fallback list, so it needs the generated list.
if(TARGET app_xtest_options AND TARGET ms_fallback)
  target_include_directories(app_xtest_options PRIVATE ${CMAKE_BINARY_DIR}/app)
  target_compile_definitions(app_xtest_options PRIVATE MS_APPDEFAULTS="${ms_adfile}")
  add_dependencies(app_xtest_options ms_fallback)
endif()
