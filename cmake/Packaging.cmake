# Install rules and the Debian package.
#
# Kelvo reads suchpfad.txt and logo.gif from the directory that holds the
# program, so the program gets a directory of its own, lib/kelvo under the
# prefix, and bin/kelvo is a symbolic link to it. Qt takes the program
# directory from /proc/self/exe, which names the real file, not the link.
# The desktop entry and the icons go where desktops look for them. Keeping
# everything under the one prefix lets `cmake --install --prefix` and the
# package share these rules; the package uses /usr.
#
# The program directory's suchpfad.txt is a link to the administrator's list
# in etc/kelvo: /etc/kelvo for the prefix /usr (the package, where it is a
# conffile), <prefix>/etc/kelvo otherwise. An install never replaces a list
# that is there already, nor a file of that name beside the program.

set(KELVO_PROGRAM_DIR lib/kelvo)
set(KELVO_BIN_DIR bin)
set(KELVO_DATA_DIR share)

install(TARGETS kelvo RUNTIME DESTINATION ${KELVO_PROGRAM_DIR})
# The window's module, which the program loads from its own directory.
install(TARGETS kelvo-window LIBRARY DESTINATION ${KELVO_PROGRAM_DIR})

# A relative link keeps the installed tree movable, also in a staging root.
file(RELATIVE_PATH kelvo_link_target /${KELVO_BIN_DIR} /${KELVO_PROGRAM_DIR}/kelvo)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ${kelvo_link_target} ${CMAKE_BINARY_DIR}/packaging/kelvo SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/kelvo DESTINATION ${KELVO_BIN_DIR})

# The preview's reading process lives beside the program, which starts it from
# its own directory; bin/kelvo-thumbnailer is for the desktop's thumbnailers,
# whose entry names it for the DWG type that shared-mime-info knows.
install(TARGETS kelvo-thumbnailer RUNTIME DESTINATION ${KELVO_PROGRAM_DIR})
file(RELATIVE_PATH kelvo_thumbnailer_link_target /${KELVO_BIN_DIR} /${KELVO_PROGRAM_DIR}/kelvo-thumbnailer)
file(CREATE_LINK ${kelvo_thumbnailer_link_target} ${CMAKE_BINARY_DIR}/packaging/kelvo-thumbnailer SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/kelvo-thumbnailer DESTINATION ${KELVO_BIN_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kelvo.thumbnailer DESTINATION ${KELVO_DATA_DIR}/thumbnailers)

install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(kelvo_etc /etc/kelvo)
  else()
    set(kelvo_etc \"\${CMAKE_INSTALL_PREFIX}/etc/kelvo\")
  endif()
  set(kelvo_list \"\$ENV{DESTDIR}\${kelvo_etc}/suchpfad.txt\")
  if(NOT EXISTS \"\${kelvo_list}\")
    message(STATUS \"Installing: \${kelvo_list}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${kelvo_etc}\")
    file(TOUCH \"\${kelvo_list}\")
    file(CHMOD \"\${kelvo_list}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  set(kelvo_beside \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KELVO_PROGRAM_DIR}/suchpfad.txt\")
  if(NOT EXISTS \"\${kelvo_beside}\" AND NOT IS_SYMLINK \"\${kelvo_beside}\")
    message(STATUS \"Installing: \${kelvo_beside} -> \${kelvo_etc}/suchpfad.txt\")
    file(CREATE_LINK \"\${kelvo_etc}/suchpfad.txt\" \"\${kelvo_beside}\" SYMBOLIC)
  endif()
")

# Debian wants the changelog and the manual page compressed, reproducibly.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(kelvo_gzipped)
foreach(doc changelog kelvo.1 kelvo-build-indexes.1 kelvo-thumbnailer.1)
  if(doc STREQUAL changelog)
    set(source ${CMAKE_BINARY_DIR}/packaging/changelog)
  else()
    set(source ${CMAKE_SOURCE_DIR}/packaging/${doc})
  endif()
  set(gz ${CMAKE_BINARY_DIR}/packaging/${doc}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND gzip -9 -n -c ${source} > ${gz}
    DEPENDS ${source}
    COMMENT "Compressing ${doc}"
    VERBATIM)
  list(APPEND kelvo_gzipped ${gz})
endforeach()
add_custom_target(kelvo_docs ALL DEPENDS ${kelvo_gzipped})
install(FILES ${CMAKE_BINARY_DIR}/packaging/kelvo.1.gz ${CMAKE_BINARY_DIR}/packaging/kelvo-build-indexes.1.gz
        ${CMAKE_BINARY_DIR}/packaging/kelvo-thumbnailer.1.gz
        DESTINATION ${KELVO_DATA_DIR}/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${KELVO_DATA_DIR}/doc/kelvo)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/kelvo.desktop
        DESTINATION ${KELVO_DATA_DIR}/applications)

# The nightly rebuild of the shared search indexes: a script that builds the
# index of each folder in /etc/kelvo/index-paths, and a systemd service and
# timer template that run it as an unprivileged user. Installed, never enabled.
# The generator makes the listed folders, and only those, writable for the
# service.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/kelvo-build-indexes DESTINATION ${KELVO_BIN_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kelvo-build-index@.service
              ${CMAKE_SOURCE_DIR}/packaging/kelvo-build-index@.timer
        DESTINATION lib/systemd/system)
# The watcher that keeps those indexes current instead; installed, never enabled.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kelvo-watch-index.service DESTINATION lib/systemd/system)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/kelvo-index-paths-generator
        DESTINATION lib/systemd/system-generators)

set(kelvo_icon_dir ${KELVO_DATA_DIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/resources/kelvo.svg
        DESTINATION ${kelvo_icon_dir}/scalable/apps)

# Bitmaps for desktops and sizes that do not scale the SVG themselves.
find_program(KELVO_RSVG_CONVERT rsvg-convert)
if(KELVO_RSVG_CONVERT)
  set(kelvo_icon_pngs)
  foreach(size 48 256)
    set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/kelvo.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
      COMMAND ${KELVO_RSVG_CONVERT} --width=${size} --height=${size}
              --output=${png} ${CMAKE_SOURCE_DIR}/resources/kelvo.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/resources/kelvo.svg
      COMMENT "Rendering the ${size} px icon"
      VERBATIM)
    list(APPEND kelvo_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${kelvo_icon_dir}/${size}x${size}/apps)
  endforeach()
  add_custom_target(kelvo_icons ALL DEPENDS ${kelvo_icon_pngs})
else()
  message(WARNING "rsvg-convert not found (Debian package librsvg2-bin): "
                  "only the scalable icon is installed")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kelvo)
set(CPACK_PACKAGE_CONTACT "Kelvo <kelvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds drawing files by the start of their name")
set(CPACK_PACKAGE_DESCRIPTION
  "Kelvo walks a fixed list of directories, typically on a file server, and lists\n"
  "every file and folder whose name begins with the drawing number typed in.\n"
  "Hits open with the desktop's associated program and can be copied into a\n"
  "target folder. The user interface is German.\n"
  "\n"
  "The directories to search are listed in /etc/kelvo/suchpfad.txt, which the\n"
  "program directory's suchpfad.txt links to. A user's own\n"
  "~/.config/Kelvo/suchpfad.txt comes first.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR, so that etc/kelvo can lie outside the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the program links come from dpkg-shlibdeps, among them Qt's
# SVG library, whose package holds the SVG plugin for the compiled-in
# pictures, and Poppler's Qt binding for the preview's PDF pages. Only the TIFF
# plugin of the image formats package, loaded at run time for the preview's
# scans, is seen by no linker. Each package is named once.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
# The captions fit their places in fonts of Arial's and Times New Roman's widths.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
# An upgrade keeps the administrator's list. The maintainer scripts tell
# systemd of the units and leave no enabled timer behind on removal.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/postinst
    ${CMAKE_SOURCE_DIR}/packaging/prerm
    ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
