# cmake --install: header, library, pkg-config file, CMake package and the
# Python package (the GStreamer plugin: gst/CMakeLists.txt).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
install(FILES include/KZPlaySDK.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS KZPlaySDK EXPORT KZPlaySDKTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KZPlaySDKTargets NAMESPACE KZPlaySDK:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KZPlaySDK)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KZPlaySDKConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KZPlaySDKConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KZPlaySDK)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KZPlaySDKConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KZPlaySDKConfig.cmake ${CMAKE_BINARY_DIR}/KZPlaySDKConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KZPlaySDK)
configure_file(${CMAKE_CURRENT_LIST_DIR}/KZPlaySDK.pc.in ${CMAKE_BINARY_DIR}/KZPlaySDK.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/KZPlaySDK.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python package, as its sources are (it finds the library by SONAME on
# the loader path). The default is where Debian's python3 finds packages
# under /usr; under another prefix, PYTHONPATH names the directory.
set(KZ_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
  "where cmake --install puts the kzplaysdk Python package, relative to the prefix")
install(DIRECTORY python/kzplaysdk DESTINATION ${KZ_PYTHON_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "package.json" PATTERN "package-lock.json"
  PATTERN "static/*" PATTERN "__pycache__" EXCLUDE PATTERN "node_modules" EXCLUDE)
# The review page's player library, where npm has installed it.
install(FILES python/kzplaysdk/web/node_modules/hls.js/dist/hls.min.js OPTIONAL
  DESTINATION ${KZ_PYTHON_INSTALL_DIR}/kzplaysdk/web/node_modules/hls.js/dist)
