# The Debian package: `cpack -G DEB` in the build directory makes
# vornalt_<version>_<arch>.deb with everything install.cmake installs (the
# library, headers, pkg-config file, CMake package, Fortran module source and
# the program) under /usr. Its Depends are computed by dpkg-shlibdeps
# (dpkg-dev, with file) from the program and, when shared, the library:
# libc6, libstdc++6, libgcc-s1 and, when the lanes link it, libhwy1; without
# those tools they are stated. A static library that links Google Highway
# adds libhwy-dev, which its users link too.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornalt)
set(CPACK_PACKAGE_VERSION ${VORNALT_VERSION_FULL})
set(CPACK_PACKAGE_VENDOR "the Vornalt project")
set(CPACK_PACKAGE_CONTACT "Vornalt maintainers <maintainers@vornalt.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "complex singular value decomposition of small matrices (ACM Algorithm 358)")
set(CPACK_PACKAGE_DESCRIPTION
    "The CSVD routine for m-by-n complex matrices, n <= m <= 5, with a status entry and a batch entry, for C++, C and Fortran, and the Vornalt program.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vornalt maintainers <maintainers@vornalt.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
find_program(VORNALT_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VORNALT_FILE file)
if(VORNALT_DPKG_SHLIBDEPS AND VORNALT_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The library's own soname, so that dpkg-shlibdeps resolves the program's
  # use of it inside the package.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()

# Written when install.cmake has seen what the library links.
function(vornalt_package_debian)
  get_property(static_hwy GLOBAL PROPERTY VORNALT_STATIC_HWY)
  get_target_property(type csvd TYPE)
  get_target_property(links csvd LINK_LIBRARIES)
  set(depends "")
  if(NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
    list(APPEND depends libc6 libstdc++6 libgcc-s1)
    if(type STREQUAL "SHARED_LIBRARY" AND links MATCHES "hwy::hwy")
      list(APPEND depends libhwy1)
    endif()
  endif()
  if(static_hwy)
    list(APPEND depends libhwy-dev)
  endif()
  list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  include(CPack)
endfunction()
cmake_language(DEFER CALL vornalt_package_debian)
