# Installs the routine as the package Vornalt:
#   include/vornalt/        csvd.hpp (C++), eigh.hpp (C++, the Hermitian
#                           eigensolver), polar.hpp (C++, the polar
#                           factors and the nearest rotation), csvd.h
#                           (its names in the global namespace),
#                           vornalt.h (C), version.h
#   lib/                    libvornalt.a, or with BUILD_SHARED_LIBS
#                           libvornalt.so.<major>
#   lib/cmake/Vornalt/      the CMake package: target Vornalt::csvd (also
#                           Vornalt::vornalt), used as
#                             find_package(Vornalt CONFIG REQUIRED)
#                             target_link_libraries(app PRIVATE Vornalt::csvd)
#                           The static and the shared build each install
#                           their own targets (VornaltStatic*.cmake,
#                           VornaltShared*.cmake) beside one common
#                           VornaltConfig.cmake, so both can be installed in
#                           one prefix (Debian's libvornalt-dev has both):
#                           the shared library is then the default, and
#                           Vornalt_USE_STATIC_LIBS=ON selects the static one.
#   lib/pkgconfig/          vornalt.pc: `pkg-config --libs vornalt` is all a
#                           program needs for the library as installed (a
#                           static-only install lists the C++ run-time and
#                           Highway there); with a shared build they are
#                           Libs.private, which `pkg-config --static` adds
#                           for the static archive installed beside it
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

if(BUILD_SHARED_LIBS)
  set(VORNALT_VARIANT Shared)
else()
  set(VORNALT_VARIANT Static)
endif()
set_target_properties(csvd PROPERTIES EXPORT_NAME csvd)
# The static library needs the C++ run-time of the compiler that built it
# (libstdc++ and libm with g++), which a C or Fortran program's link does not
# add by itself: the installed target names them for its users.
if(NOT BUILD_SHARED_LIBS)
  foreach(lib stdc++ c++ m)
    if(lib IN_LIST CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
      target_link_libraries(csvd INTERFACE $<INSTALL_INTERFACE:${lib}>)
    endif()
  endforeach()
endif()
install(TARGETS csvd EXPORT VornaltTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES src/csvd/include/vornalt/csvd.hpp src/csvd/include/vornalt/csvd.h
              src/csvd/include/vornalt/eigh.hpp
              src/csvd/include/vornalt/polar.hpp
              src/faces/c/vornalt.h ${PROJECT_BINARY_DIR}/include/vornalt/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornalt)
install(FILES src/faces/fortran/vornalt.f90 DESTINATION ${VORNALT_FORTRAN_DIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornalt RENAME copyright)
install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornalt)
if(TARGET Vornalt)
  # The installed program finds libvornalt.so in the prefix it is in; in a
  # directory the linker searches anyway (/usr/lib/<multiarch>) it needs no
  # run path, and Debian's packages carry none.
  list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" lib_is_system)
  if(BUILD_SHARED_LIBS AND lib_is_system EQUAL -1)
    file(RELATIVE_PATH lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(Vornalt PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
  endif()
  install(TARGETS Vornalt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(EXPORT VornaltTargets NAMESPACE Vornalt:: DESTINATION ${VORNALT_CMAKE_DIR}
        FILE Vornalt${VORNALT_VARIANT}Targets.cmake)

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
# it, Google Highway (hwy, Debian's libhwy-dev). A shared libvornalt carries
# its own dependencies.
function(vornalt_package_files)
  get_target_property(type csvd TYPE)
  get_target_property(links csvd LINK_LIBRARIES)
  set(links_hwy OFF)
  if(links MATCHES "hwy")
    set(links_hwy ON)
  endif()
  set(static_hwy OFF)
  if(type STREQUAL "STATIC_LIBRARY" AND links_hwy)
    set(static_hwy ON)
  endif()

  # The CMake package: this build's variant file (its dependencies and
  # targets), and the configuration common to both variants.
  set(variant_file "# The ${VORNALT_VARIANT} libvornalt, included by VornaltConfig.cmake.\n")
  if(static_hwy)
    string(APPEND variant_file "include(CMakeFindDependencyMacro)\nfind_dependency(HWY)\n")
  endif()
  string(APPEND variant_file "include(\"\${CMAKE_CURRENT_LIST_DIR}/Vornalt${VORNALT_VARIANT}Targets.cmake\")\n")
  file(WRITE ${PROJECT_BINARY_DIR}/Vornalt${VORNALT_VARIANT}.cmake "${variant_file}")
  file(WRITE ${PROJECT_BINARY_DIR}/VornaltConfig.cmake.in
"@PACKAGE_INIT@
# Where the shared and the static library are both installed, the shared one
# is used unless Vornalt_USE_STATIC_LIBS is true.
if(EXISTS \"\${CMAKE_CURRENT_LIST_DIR}/VornaltShared.cmake\" AND NOT Vornalt_USE_STATIC_LIBS)
  include(\"\${CMAKE_CURRENT_LIST_DIR}/VornaltShared.cmake\")
elseif(EXISTS \"\${CMAKE_CURRENT_LIST_DIR}/VornaltStatic.cmake\")
  include(\"\${CMAKE_CURRENT_LIST_DIR}/VornaltStatic.cmake\")
else()
  set(Vornalt_FOUND FALSE)
  set(Vornalt_NOT_FOUND_MESSAGE \"no static libvornalt is installed\")
  return()
endif()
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
                ${PROJECT_BINARY_DIR}/Vornalt${VORNALT_VARIANT}.cmake
          DESTINATION ${VORNALT_CMAKE_DIR})

  # vornalt.pc. Its prefix is the one installed to, known only when
  # installing (cmake --install --prefix, DESTDIR): the rest is filled in now,
  # the prefix by the install step. What the static archive needs goes into
  # Libs and Requires when it is the only library installed, into
  # Libs.private and Requires.private beside a shared one.
  vornalt_pc_path(VORNALT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  vornalt_pc_path(VORNALT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  vornalt_pc_path(VORNALT_PC_FORTRANDIR "${VORNALT_FORTRAN_DIR}")
  # Highway is named as a library, not as a pkg-config requirement: libhwy.pc
  # would add its own compile flags (-DHWY_SHARED_DEFINE) to every consumer,
  # whose code includes no Highway header.
  set(runtime "-lstdc++ -lm -lpthread")
  if(links_hwy)
    set(runtime "-lhwy ${runtime}")
  endif()
  if(type STREQUAL "STATIC_LIBRARY")
    set(VORNALT_PC_LIBS " ${runtime}")
    set(VORNALT_PC_LIBS_PRIVATE "")
  else()
    set(VORNALT_PC_LIBS "")
    set(VORNALT_PC_LIBS_PRIVATE "Libs.private: ${runtime}")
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
