# The installed package: the libraries, their public headers, and the files by which CMake and pkg-config find them.

include(CMakePackageConfigHelpers)

set(packageDir ${CMAKE_INSTALL_LIBDIR}/cmake/qelappsupport)

get_property(libraries GLOBAL PROPERTY QEL_LIBRARIES)
install(TARGETS ${libraries} EXPORT qelappsupportTargets)
if(QEL_SEPARATE_DEBUG_INFO)
    # Only `cmake --install --component debug` installs them, where debuggers look for them: lib/.debug.
    foreach(library IN LISTS libraries)
        install(FILES $<TARGET_FILE_DIR:${library}>/.debug/$<TARGET_FILE_NAME:${library}>.debug
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/.debug COMPONENT debug EXCLUDE_FROM_ALL)
    endforeach()
endif()
install(EXPORT qelappsupportTargets NAMESPACE qelappsupport:: DESTINATION ${packageDir})

install(DIRECTORY platform/ qelappsupport
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h"
    PATTERN src EXCLUDE
    PATTERN tests EXCLUDE
    PATTERN unittests EXCLUDE
    PATTERN zrm_dictionaries EXCLUDE)
install(DIRECTORY qelappsupport/analytics/zrm_dictionaries DESTINATION ${CMAKE_INSTALL_DATADIR}/qelappsupport)

configure_package_config_file(cmake/qelappsupportConfig.cmake.in qelappsupportConfig.cmake
    INSTALL_DESTINATION ${packageDir}
    PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(qelappsupportConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/qelappsupportConfig.cmake
    ${PROJECT_BINARY_DIR}/qelappsupportConfigVersion.cmake
    DESTINATION ${packageDir})

# Paths in the .pc file are relative to the file, so that `cmake --install --prefix` and moving the tree both work.
file(RELATIVE_PATH pkgConfigToPrefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/qelappsupport.pc.in qelappsupport.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qelappsupport.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
