# The Debian package (target "package", CPack's DEB generator): the installation folder under
# /opt/<packageName>, plus what a desktop needs to find it (command link, desktop entry, icons),
# documentation and lintian overrides. Those extras go into a component of their own that only
# the package installs, so `cmake --install --prefix DIR` still lays out just DIR/<exe>,
# DIR/web-process/ (the module WebKit loads into the web process) and DIR/resources/.

set(deb_here "${CMAKE_CURRENT_LIST_DIR}")
set(deb_out "${CMAKE_BINARY_DIR}/packaging/linux")
set(deb_prefix "/opt/${PRODUCT_PACKAGENAME}")
string(SUBSTRING "${deb_prefix}" 1 -1 deb_prefix_rel)  # as lintian names it
set(deb_exe rovarov-tv)  # the executable target's file name
set(deb_component desktop_integration)
set(deb_doc "/usr/share/doc/${PRODUCT_PACKAGENAME}")
set(ROVAROV_DEB_MAINTAINER "${PRODUCT_COMPANY} <linux@rovarov.nl>" CACHE STRING
  "Maintainer field of the Debian package")
file(MAKE_DIRECTORY "${deb_out}")

# The command on PATH. Absolute, because /usr and /opt are different top-level folders.
file(CREATE_LINK "${deb_prefix}/${deb_exe}" "${deb_out}/${deb_exe}" SYMBOLIC)
install(FILES "${deb_out}/${deb_exe}" DESTINATION /usr/bin COMPONENT ${deb_component} EXCLUDE_FROM_ALL)

configure_file("${deb_here}/app.desktop.in" "${deb_out}/${PRODUCT_IDENTIFIER}.desktop" @ONLY)
install(FILES "${deb_out}/${PRODUCT_IDENTIFIER}.desktop" DESTINATION /usr/share/applications
  COMPONENT ${deb_component} EXCLUDE_FROM_ALL)

# What software centres list (AppStream), the release being this version.
string(TIMESTAMP DEB_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file("${deb_here}/metainfo.xml.in" "${deb_out}/${PRODUCT_IDENTIFIER}.metainfo.xml" @ONLY)
install(FILES "${deb_out}/${PRODUCT_IDENTIFIER}.metainfo.xml" DESTINATION /usr/share/metainfo
  COMPONENT ${deb_component} EXCLUDE_FROM_ALL)

# Icons at every size host/icons has: png/<N>.png or <N>x<N>.png (the @2x variants repeat a
# larger size), and the SVG as the scalable one.
set(icons "${PROJECT_SOURCE_DIR}/host/icons")
file(GLOB icon_files CONFIGURE_DEPENDS "${icons}/png/*.png" "${icons}/*.png")
set(icon_sizes "")
foreach(png IN LISTS icon_files)
  get_filename_component(name "${png}" NAME_WE)
  set(size "")
  if(name MATCHES "^([0-9]+)$")
    set(size ${CMAKE_MATCH_1})
  elseif(name MATCHES "^([0-9]+)x([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
    set(size ${CMAKE_MATCH_1})
  endif()
  if(size AND NOT size IN_LIST icon_sizes)
    list(APPEND icon_sizes ${size})
    install(FILES "${png}" DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps
      RENAME ${PRODUCT_IDENTIFIER}.png COMPONENT ${deb_component} EXCLUDE_FROM_ALL)
  endif()
endforeach()
install(FILES "${icons}/icon.svg" DESTINATION /usr/share/icons/hicolor/scalable/apps
  RENAME ${PRODUCT_IDENTIFIER}.svg COMPONENT ${deb_component} EXCLUDE_FROM_ALL)

# Documentation as Debian keeps it: copyright, the changelog and the manual page, compressed
# with gzip -9n (maximum compression, no name or time stamp in the header, as lintian wants).
# The changelog's date and the copyright year follow SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP DEB_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP DEB_YEAR "%Y" UTC)
configure_file("${deb_here}/copyright.in" "${deb_out}/copyright" @ONLY)
configure_file("${deb_here}/changelog.in" "${deb_out}/changelog" @ONLY)
configure_file("${deb_here}/manpage.1.in" "${deb_out}/${deb_exe}.1" @ONLY)
configure_file("${deb_here}/lintian-overrides.in" "${deb_out}/lintian-overrides" @ONLY)
foreach(doc changelog ${deb_exe}.1)
  execute_process(COMMAND gzip -9n -c "${deb_out}/${doc}" OUTPUT_FILE "${deb_out}/${doc}.gz"
    RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${deb_out}/${doc}")
  endif()
endforeach()
install(FILES "${deb_out}/copyright" DESTINATION ${deb_doc} COMPONENT ${deb_component} EXCLUDE_FROM_ALL)
# The maker packages its own program: a native package (no Debian revision), whose changelog
# Debian names changelog.gz rather than changelog.Debian.gz.
install(FILES "${deb_out}/changelog.gz" DESTINATION ${deb_doc} COMPONENT ${deb_component} EXCLUDE_FROM_ALL)
# The bundled runtime's own licence, with those of everything it bundles (the copyright file
# points here). A runtime given with ROVAROV_NODE_RUNTIME may come without it.
get_filename_component(node_package "${ROVAROV_NODE_RUNTIME}" DIRECTORY)
get_filename_component(node_package "${node_package}" DIRECTORY)
if(EXISTS "${node_package}/LICENSE")
  install(FILES "${node_package}/LICENSE" DESTINATION ${deb_doc}/node COMPONENT ${deb_component} EXCLUDE_FROM_ALL)
else()
  message(WARNING "No LICENSE beside the Node.js runtime ${ROVAROV_NODE_RUNTIME}: the Debian package "
    "will lack ${deb_doc}/node/LICENSE, which its copyright file names.")
endif()
install(FILES "${deb_out}/${deb_exe}.1.gz" DESTINATION /usr/share/man/man1 COMPONENT ${deb_component} EXCLUDE_FROM_ALL)
install(FILES "${deb_out}/lintian-overrides" DESTINATION /usr/share/lintian/overrides
  RENAME ${PRODUCT_PACKAGENAME} COMPONENT ${deb_component} EXCLUDE_FROM_ALL)

# The package: one .deb with both components.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PRODUCT_PACKAGENAME}")
set(CPACK_DEBIAN_PACKAGE_NAME "${PRODUCT_PACKAGENAME}")
set(CPACK_PACKAGE_VERSION "${PRODUCT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${PRODUCT_COMPANY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "televisie kijken op je computer")
set(CPACK_PACKAGE_DESCRIPTION
  "${PRODUCT_PRODUCTNAME} opent een venster met de tv-interface. Daarvoor start het
een eigen lokale server met een meegeleverde Node.js-runtime, die stopt
wanneer het venster sluit.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${deb_prefix}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ROVAROV_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries the binaries link
# and the helpers WebKitGTK's web process sandbox runs (it runs unsandboxed without them).
# The GStreamer plugins H.264, AAC and HLS need (avdec_h264 and avdec_aac from gstreamer1.0-libav,
# h264parse and tsdemux from gstreamer1.0-plugins-bad) are those libwebkit2gtk-4.1-0 recommends;
# here they are Depends: without them a TV interface's main streams fail (MEDIA_ERR_SRC_NOT_SUPPORTED,
# hls.js "manifestIncompatibleCodecsError"), also after an install with --no-install-recommends or
# where WebKitGTK came without its recommends.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy, gstreamer1.0-libav, gstreamer1.0-plugins-bad")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 2)  # the machines have two cores
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# Unspecified: CMake's component of the install rules that name none (the installation folder).
set(CPACK_COMPONENTS_ALL Unspecified ${deb_component})
# The binaries stripped as dh_strip would, the bundled Node.js runtime included.
set(CPACK_ROVAROV_STRIP "${CMAKE_STRIP}")
set(CPACK_ROVAROV_BINARIES "${deb_prefix}/${deb_exe}" "${deb_prefix}/resources/node/node"
  "${deb_prefix}/web-process/first-frame.so")
set(CPACK_PRE_BUILD_SCRIPTS "${deb_here}/strip.cmake")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}")
include(CPack)
