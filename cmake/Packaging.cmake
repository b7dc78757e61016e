# Installation and the Debian package (CPack). The program keeps finding everything it loads
# beside itself: it and its libraries live in /usr/lib/ternbox, with links for what Debian keeps
# elsewhere (the commands in /usr/bin, the skin in /usr/share/ternbox, Qt's translation).
# Included last, so that every target of the tree exists and optional ones can be picked up.
set(TERNBOX_PACKAGE_DIR lib/ternbox)
set(TERNBOX_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(ternbox_programs ternbox ternbox-crashreport ternbox-vcamread)
set(ternbox_libraries mediapump slideengine overlayengine flvrecord mpfilters aacplus ternboxcrash
    ternboxtestdevices ternbox_swf)
install(TARGETS ${ternbox_programs} RUNTIME DESTINATION ${TERNBOX_PACKAGE_DIR})
install(TARGETS ${ternbox_libraries}
    LIBRARY DESTINATION ${TERNBOX_PACKAGE_DIR} PERMISSIONS ${TERNBOX_LIBRARY_PERMISSIONS})
# The recorder loads a copy of the encoder library per simultaneous recording.
install(FILES ${TERNBOX_BIN_DIR}/libaacplus_1.so ${TERNBOX_BIN_DIR}/libaacplus_2.so
    DESTINATION ${TERNBOX_PACKAGE_DIR} PERMISSIONS ${TERNBOX_LIBRARY_PERMISSIONS})
install(FILES ${TERNBOX_BIN_DIR}/filters.xml DESTINATION ${TERNBOX_PACKAGE_DIR})
install(DIRECTORY ${TERNBOX_BIN_DIR}/skin DESTINATION ${CMAKE_INSTALL_DATADIR}/ternbox)
# The background effect's segmentation network and its licence notice.
install(FILES ${TERNBOX_SEGMENTATION_MODEL} ${TERNBOX_MODEL_DIR}/NOTICE
    DESTINATION ${TERNBOX_PACKAGE_DIR}/models)

# The GStreamer source element reading the channel goes where the system's GStreamer looks for
# plug-ins (on Debian the multiarch folder, /usr/lib/x86_64-linux-gnu/gstreamer-1.0 here).
pkg_get_variable(TERNBOX_GST_PLUGINS_DIR gstreamer-1.0 pluginsdir)
if(NOT TERNBOX_GST_PLUGINS_DIR MATCHES "^/usr/")
    message(FATAL_ERROR "GStreamer's plug-in folder ${TERNBOX_GST_PLUGINS_DIR} is not under /usr")
endif()
string(REGEX REPLACE "^/usr/" "" ternbox_gst_plugins_destination "${TERNBOX_GST_PLUGINS_DIR}")
install(TARGETS gstternbox
    LIBRARY DESTINATION ${ternbox_gst_plugins_destination}
    PERMISSIONS ${TERNBOX_LIBRARY_PERMISSIONS})
list(APPEND ternbox_libraries gstternbox)

set(ternbox_links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${ternbox_links}/bin ${ternbox_links}/lib ${ternbox_links}/lang)
foreach(program IN LISTS ternbox_programs)
    if(NOT program STREQUAL "ternbox-crashreport")
        file(CREATE_LINK ../lib/ternbox/${program} ${ternbox_links}/bin/${program} SYMBOLIC)
        install(FILES ${ternbox_links}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
file(CREATE_LINK ../../share/ternbox/skin ${ternbox_links}/lib/skin SYMBOLIC)
file(CREATE_LINK ../../../share/qt6/translations/qtbase_zh_CN.qm ${ternbox_links}/lang/qt_zh_CN.qm
    SYMBOLIC)
install(FILES ${ternbox_links}/lib/skin DESTINATION ${TERNBOX_PACKAGE_DIR})
install(FILES ${ternbox_links}/lang/qt_zh_CN.qm ${TERNBOX_QM_FILES}
    DESTINATION ${TERNBOX_PACKAGE_DIR}/lang)

install(FILES ${PROJECT_SOURCE_DIR}/resources/org.ternbox.TernBox.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ternbox)
# Debian wants the changelog compressed, at maximum, without a time stamp.
set(ternbox_changelog ${CMAKE_BINARY_DIR}/package-links/changelog.gz)
add_custom_command(OUTPUT ${ternbox_changelog}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/resources/changelog > ${ternbox_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/changelog)
add_custom_target(ternbox_changelog ALL DEPENDS ${ternbox_changelog})
install(FILES ${ternbox_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ternbox)
# The manual page, compressed as Debian wants it.
set(ternbox_manpage ${CMAKE_BINARY_DIR}/package-links/ternbox.1.gz)
add_custom_command(OUTPUT ${ternbox_manpage}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/resources/ternbox.1 > ${ternbox_manpage}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/ternbox.1)
add_custom_target(ternbox_manpage ALL DEPENDS ${ternbox_manpage})
install(FILES ${ternbox_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What the package holds, to build before packaging without the tests and benchmarks.
add_custom_target(ternbox_package_contents)
add_dependencies(ternbox_package_contents ${ternbox_programs} ${ternbox_libraries}
    ternbox_skin ternbox_translations ternbox_changelog ternbox_models ternbox_manpage)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ternbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VENDOR "The TernBox developers")
set(CPACK_PACKAGE_CONTACT "The TernBox developers <developers@ternbox.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual-camera studio with effects")
set(CPACK_PACKAGE_DESCRIPTION
    "TernBox takes one live picture source at a time (a camera, media files,\n\
a slideshow of pictures or a placeholder picture), runs every frame through\n\
effects (skin beautify, face stretch, animated pendants, captions,\n\
picture-in-picture) and publishes the result as a camera that other programs\n\
can read. A recorder saves it with the microphone's sound.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from the binaries themselves; the rest is what TernBox loads at run time: the
# GStreamer elements it builds its pipelines from, the Chinese font and Qt's translation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/ternbox-${PROJECT_VERSION}-Linux/usr/${TERNBOX_PACKAGE_DIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-bad, gstreamer1.0-pipewire")
# Symbols and sources for crash reports, as a separate -dbgsym package.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
