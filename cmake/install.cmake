# Installs the routine as the package Vornalt:
#   include/vornalt/        csvd.hpp (C++), csvd.h (its names in the global
#                           namespace), vornalt.h (C), version.h
#   lib/                    libvornalt.a, or with BUILD_SHARED_LIBS
#                           libvornalt.so.<major>
#   lib/cmake/Vornalt/      the CMake package: target Vornalt::csvd (also
#                           Vornalt::vornalt), used as
#                             find_package(Vornalt CONFIG REQUIRED)
#                             target_link_libraries(app PRIVATE Vornalt::csvd)
#   lib/pkgconfig/          vornalt.pc
#   share/doc/vornalt/      copyright (the licence), CHANGELOG.md
#   share/vornalt/fortran/  vornalt.f90, the Fortran module, as source: a
#                           compiled module file is specific to one compiler
#                           and its version, so the caller's compiler builds
#                           it; it is not a header to include, hence not under
#                           include/
#   bin/Vornalt             the program
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORNALT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vornalt)
# major.minor.patch of the project version (1.0 is 1.0.0), as in version.h.
math(EXPR VORNALT_VERSION_PATCH "0${PROJECT_VERSION_PATCH}")
set(VORNALT_VERSION_FULL ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${VORNALT_VERSION_PATCH})
set(VORNALT_FORTRAN_DIR ${CMAKE_INSTALL_DATADIR}/vornalt/fortran)

set_target_properties(csvd PROPERTIES EXPORT_NAME csvd)
install(TARGETS csvd EXPORT VornaltTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES src/csvd/include/vornalt/csvd.hpp src/csvd/include/vornalt/csvd.h
              src/faces/c/vornalt.h ${PROJECT_BINARY_DIR}/include/vornalt/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornalt)
install(FILES src/faces/fortran/vornalt.f90 DESTINATION ${VORNALT_FORTRAN_DIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornalt RENAME copyright)
install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornalt)
if(TARGET Vornalt)
  if(BUILD_SHARED_LIBS)
    # The installed program finds libvornalt.so in the prefix it is in.
    file(RELATIVE_PATH lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(Vornalt PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
  endif()
  install(TARGETS Vornalt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(EXPORT VornaltTargets NAMESPACE Vornalt:: DESTINATION ${VORNALT_CMAKE_DIR})

# A path of the pkg-config file: relative to ${prefix} unless absolute.
function(vornalt_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# The package files, written at the end of the configuration, when every
# target_link_libraries of csvd has been seen. What libvornalt links, its
# users link too when it is static: the C++ run-time and, when the lanes link
# it, Google Highway (hwy::hwy, Debian's libhwy-dev). A shared libvornalt
# carries its own dependencies.
function(vornalt_package_files)
  get_target_property(type csvd TYPE)
  get_target_property(links csvd LINK_LIBRARIES)
  set(static_hwy OFF)
  if(type STREQUAL "STATIC_LIBRARY" AND links MATCHES "hwy::hwy")
    set(static_hwy ON)
  endif()
  # For the Debian package (package.cmake).
  set_property(GLOBAL PROPERTY VORNALT_STATIC_HWY ${static_hwy})

  # The CMake package.
  set(dependencies "")
  if(static_hwy)
    set(dependencies "include(CMakeFindDependencyMacro)\nfind_dependency(HWY)\n")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/VornaltConfig.cmake.in
"@PACKAGE_INIT@
${dependencies}include(\"\${CMAKE_CURRENT_LIST_DIR}/VornaltTargets.cmake\")
if(NOT TARGET Vornalt::vornalt)
  add_library(Vornalt::vornalt INTERFACE IMPORTED)
  set_target_properties(Vornalt::vornalt PROPERTIES INTERFACE_LINK_LIBRARIES Vornalt::csvd)
endif()
# The Fortran module's source, for the project's own Fortran compiler.
set_and_check(Vornalt_FORTRAN_SOURCE \"@PACKAGE_VORNALT_FORTRAN_DIR@/vornalt.f90\")
check_required_components(Vornalt)
")
  configure_package_config_file(${PROJECT_BINARY_DIR}/VornaltConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/VornaltConfig.cmake
                                INSTALL_DESTINATION ${VORNALT_CMAKE_DIR}
                                PATH_VARS VORNALT_FORTRAN_DIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VornaltConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/VornaltConfig.cmake ${PROJECT_BINARY_DIR}/VornaltConfigVersion.cmake
          DESTINATION ${VORNALT_CMAKE_DIR})

  # vornalt.pc. Its prefix is the one installed to, known only when
  # installing (cmake --install --prefix, cpack): the rest is filled in now,
  # the prefix by the install step.
  vornalt_pc_path(VORNALT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  vornalt_pc_path(VORNALT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  vornalt_pc_path(VORNALT_PC_FORTRANDIR "${VORNALT_FORTRAN_DIR}")
  set(VORNALT_PC_REQUIRES_PRIVATE "")
  if(static_hwy)
    set(VORNALT_PC_REQUIRES_PRIVATE "Requires.private: libhwy")
  endif()
  set(VORNALT_PC_PREFIX "@VORNALT_PC_PREFIX@")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vornalt.pc.in ${PROJECT_BINARY_DIR}/vornalt.pc.stage @ONLY)
  install(CODE "
    set(VORNALT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/vornalt.pc.stage\" \"${PROJECT_BINARY_DIR}/vornalt.pc\" @ONLY)
  ")
  install(FILES ${PROJECT_BINARY_DIR}/vornalt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
cmake_language(DEFER CALL vornalt_package_files)
