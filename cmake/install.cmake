# Installs the two shared libraries (mie alone, and the batch library),
# their headers, the Fortran module's source beside them, one CMake package
# with both targets and a pkg-config file for each, under the GNUInstallDirs
# folders.
include(CMakePackageConfigHelpers)

install(TARGETS quenlite quenlite_batch EXPORT quenliteTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES ${PROJECT_SOURCE_DIR}/fortran/quenlite.f90 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(quenlite_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quenlite)
install(EXPORT quenliteTargets NAMESPACE quenlite:: DESTINATION ${quenlite_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quenliteConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/quenliteConfig.cmake INSTALL_DESTINATION ${quenlite_cmake_dir})
# Changing the signature of mie or of a batch function is a major-version
# change.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quenliteConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quenliteConfig.cmake ${PROJECT_BINARY_DIR}/quenliteConfigVersion.cmake
        DESTINATION ${quenlite_cmake_dir})
# The build tree can be used as a package too.
export(EXPORT quenliteTargets NAMESPACE quenlite:: FILE ${PROJECT_BINARY_DIR}/quenliteTargets.cmake)

# pkg-config: written at install time, so that the folders it names follow
# the prefix given to `cmake --install --prefix`.
install(CODE "
  set(quenlite_pc_libdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  set(quenlite_pc_includedir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  foreach(pc quenlite quenlite_batch)
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/\${pc}.pc.in\" \"${PROJECT_BINARY_DIR}/\${pc}.pc\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/\${pc}.pc\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  endforeach()
")
