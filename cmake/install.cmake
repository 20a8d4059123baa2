# Installs the two libraries, their headers, a CMake package and pkg-config
# files, under any CMAKE_INSTALL_PREFIX (also one given later to
# `cmake --install --prefix`: every installed file finds the others relative to
# itself).
include(CMakePackageConfigHelpers)

set(PARAMETERCHECKER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ParameterChecker
    CACHE STRING "Where the CMake package files go, below the prefix")
mark_as_advanced(PARAMETERCHECKER_CMAKE_DIR)

install(TARGETS ParameterChecker
  EXPORT ParameterCheckerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
# The host's request library is a package of its own, so that runtimes of
# two major versions of the checker install side by side over one copy.
install(TARGETS ZUL5
  EXPORT ParameterCheckerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT HostRuntime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT HostRuntime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
# <parameterchecker.h> at the top, one header per room under
# <parameterchecker/...>; nothing of parameterchecker/internal/.
install(FILES ${PROJECT_SOURCE_DIR}/parameterchecker.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
list(TRANSFORM PARAMETERCHECKER_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/
     OUTPUT_VARIABLE parameterchecker_public_header_paths)
install(FILES ${parameterchecker_public_header_paths}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/parameterchecker COMPONENT Development)
# The rule-set format's own schema, for editors ("$schema" in a rule set).
install(FILES ${PROJECT_SOURCE_DIR}/schema/ruleset.schema.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ParameterChecker COMPONENT Tool)
# The catalogues of the words a client reads: a running service loads them,
# so they go with the runtime; en.json is the built-in English, where a
# translation starts.
install(FILES ${PROJECT_SOURCE_DIR}/messages/en.json
  ${PROJECT_SOURCE_DIR}/messages/de.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ParameterChecker/messages
  COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/zul5/apirequest.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zul5 COMPONENT Development)

# find_package(ParameterChecker): ParameterChecker::ParameterChecker and the
# request library as ParameterChecker::ZUL5, the same names as in this tree.
install(EXPORT ParameterCheckerTargets
  NAMESPACE ParameterChecker::
  DESTINATION ${PARAMETERCHECKER_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/ParameterCheckerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ParameterCheckerConfig.cmake
  INSTALL_DESTINATION ${PARAMETERCHECKER_CMAKE_DIR})
# A new major version is a new SONAME: only the same major version satisfies a
# request.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/ParameterCheckerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ParameterCheckerConfig.cmake
  ${PROJECT_BINARY_DIR}/ParameterCheckerConfigVersion.cmake
  DESTINATION ${PARAMETERCHECKER_CMAKE_DIR} COMPONENT Development)

# pkg-config: webapi-ParameterChecker, which requires jsoncpp and
# webapi-ZUL5; the request library has its own file, as it is the host's.
# The files are written at install time, so that they name the prefix the
# tree is really installed under, as absolute paths (pkg-config recognises and
# drops the system directories only in that form).
set(PARAMETERCHECKER_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(PC_PREFIX "@CMAKE_INSTALL_PREFIX@")  # left for install time
foreach(pc webapi-ParameterChecker webapi-ZUL5)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in\"
    \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\" @ONLY)" COMPONENT Development)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc
    DESTINATION ${PARAMETERCHECKER_PKGCONFIG_DIR} COMPONENT Development)
endforeach()

# Run-time search paths, relative to where each file lands, so that an
# installed tree works under any prefix without LD_LIBRARY_PATH: the libraries
# find each other in their own directory, the tool finds them from bin/. The
# checker needs its own: a handler's rpath does not reach the libraries it
# loads, and --as-needed drops the request library from a handler that never
# names KEST::APIRequest, leaving the checker to find it.
set_target_properties(ParameterChecker ZUL5 PROPERTIES INSTALL_RPATH "$ORIGIN")

# The tool and its manual page; the examples (and the schema) under share/.
set(PARAMETERCHECKER_DATA_DIR ${CMAKE_INSTALL_DATADIR}/ParameterChecker)
if(TARGET paramcheck)
  file(RELATIVE_PATH paramcheck_to_libdir
       ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(paramcheck PROPERTIES
    INSTALL_RPATH "$ORIGIN/${paramcheck_to_libdir}")
  install(TARGETS paramcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT Tool)

  # The manual is made from the tool's own --help and --version, so it says
  # what the installed tool does.
  find_program(PARAMETERCHECKER_HELP2MAN help2man)
  mark_as_advanced(PARAMETERCHECKER_HELP2MAN)
  if(PARAMETERCHECKER_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
    set(paramcheck_manual ${PROJECT_BINARY_DIR}/man/paramcheck.1)
    add_custom_command(OUTPUT ${paramcheck_manual}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env PARAMCHECK=$<TARGET_FILE:paramcheck>
              ${PARAMETERCHECKER_HELP2MAN} --no-info --section=1
              "--name=check web-API request parameters against a rule set"
              --include=${PROJECT_SOURCE_DIR}/tools/paramcheck.h2m
              --output=${paramcheck_manual}
              ${PROJECT_SOURCE_DIR}/tools/help2man-input.sh
      DEPENDS paramcheck ${PROJECT_SOURCE_DIR}/tools/paramcheck.h2m
              ${PROJECT_SOURCE_DIR}/tools/help2man-input.sh
      COMMENT "Generating paramcheck.1 from paramcheck --help"
      VERBATIM)
    add_custom_target(paramcheck_manual ALL DEPENDS ${paramcheck_manual})
    install(FILES ${paramcheck_manual}
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
  else()
    message(STATUS "help2man not found: paramcheck.1 is not built or installed")
  endif()
endif()

# The example rule sets and requests, and the handlers built against an
# installed tree, as a service's own CI would start from them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${PARAMETERCHECKER_DATA_DIR}/examples COMPONENT Tool
  USE_SOURCE_PERMISSIONS
  PATTERN "build*" EXCLUDE
  PATTERN "node_modules" EXCLUDE)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/apidocs.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/apidocs.cmake)
endif()

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
endif()
