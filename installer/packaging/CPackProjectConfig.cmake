# Read by cpack when it makes a package. The pre-install check runs from the
# control area before the package's Depends are configured, so whatever it
# links becomes Pre-Depends, found the way the Depends are.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(dmr_dir "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/dmr-predepends")
  file(MAKE_DIRECTORY "${dmr_dir}/debian")
  # dpkg-shlibdeps insists on a source package description.
  file(WRITE "${dmr_dir}/debian/control" "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
  execute_process(COMMAND dpkg-shlibdeps -O -e "${CPACK_DMR_CHECK_PROGRAM}"
    WORKING_DIRECTORY "${dmr_dir}"
    OUTPUT_VARIABLE dmr_out
    ERROR_VARIABLE dmr_err
    RESULT_VARIABLE dmr_result)
  if(NOT dmr_result EQUAL 0 OR NOT dmr_out MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps on the pre-install check failed: ${dmr_err}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" dmr_out "${dmr_out}")
  string(STRIP "${dmr_out}" CPACK_DEBIAN_PACKAGE_PREDEPENDS)
endif()
