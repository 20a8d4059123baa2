# Run by CPack on the staged files of each package, before it builds them:
# adds share/doc/PACKAGE/copyright and changelog.gz, and compresses the manual
# pages, as Debian packages have them. Kept out of the install rules, so a
# plain `cmake --install` gets none of this.
set(stage ${CPACK_TEMPORARY_DIRECTORY})
string(REGEX REPLACE "^/" "" prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB components LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/*)
foreach(component IN LISTS components)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  if(NOT IS_DIRECTORY ${stage}/${component} OR NOT package)
    continue()
  endif()
  set(root ${stage}/${component}/${prefix})

  set(docs ${root}/share/doc/${package})
  file(MAKE_DIRECTORY ${docs})
  set(PACKAGE ${package})
  configure_file(${CPACK_PARAMETERCHECKER_DEB_SOURCE_DIR}/copyright.in
    ${docs}/copyright @ONLY)
  execute_process(
    COMMAND gzip -9n -c ${CPACK_PARAMETERCHECKER_DEB_BINARY_DIR}/changelog
    OUTPUT_FILE ${docs}/changelog.gz
    RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "gzip of the changelog for ${package} failed")
  endif()

  file(GLOB_RECURSE manuals ${root}/share/man/*)
  foreach(manual IN LISTS manuals)
    if(manual MATCHES "\\.[1-9]$")
      execute_process(COMMAND gzip -9nf ${manual} RESULT_VARIABLE status)
      if(status)
        message(FATAL_ERROR "gzip of ${manual} failed")
      endif()
    endif()
  endforeach()
endforeach()
