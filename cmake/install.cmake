# Installs the routine as the CMake package Vornalt: the header, the static
# library and an exported target Vornalt::csvd, used as
#   find_package(Vornalt CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE Vornalt::csvd)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(csvd PROPERTIES EXPORT_NAME csvd)
install(TARGETS csvd EXPORT VornaltTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES src/csvd/include/vornalt/csvd.hpp src/csvd/include/vornalt/csvd.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornalt)
install(EXPORT VornaltTargets NAMESPACE Vornalt::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vornalt)

file(WRITE ${PROJECT_BINARY_DIR}/VornaltConfig.cmake.in
     "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/VornaltTargets.cmake\")\ncheck_required_components(Vornalt)\n")
configure_package_config_file(${PROJECT_BINARY_DIR}/VornaltConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/VornaltConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vornalt)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VornaltConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VornaltConfig.cmake ${PROJECT_BINARY_DIR}/VornaltConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vornalt)
