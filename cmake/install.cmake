# Installs the two libraries, their headers, a CMake package and pkg-config
# files, under any CMAKE_INSTALL_PREFIX (also one given later to
# `cmake --install --prefix`: every installed file finds the others relative to
# itself).
include(CMakePackageConfigHelpers)

set(PARAMETERCHECKER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ParameterChecker
    CACHE STRING "Where the CMake package files go, below the prefix")
mark_as_advanced(PARAMETERCHECKER_CMAKE_DIR)

install(TARGETS ParameterChecker ZUL5
  EXPORT ParameterCheckerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/parameterchecker.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/rulesetlint.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
# The rule-set format's own schema, for editors ("$schema" in a rule set).
install(FILES ${PROJECT_SOURCE_DIR}/schema/ruleset.schema.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ParameterChecker COMPONENT Tool)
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
