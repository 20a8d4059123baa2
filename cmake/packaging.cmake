# Debian packages, one per install component, made with CPack's DEB generator
# in a tree configured with -DCMAKE_INSTALL_PREFIX=/usr:
#   cmake --build BUILD && (cd BUILD && cpack -G DEB)
# libwebapi-parameterchecker2 holds the Runtime component (the checker's
# .so.2), libwebapi-zul5-1 the HostRuntime component (the request library,
# our stand-in for the host's, shared by every major version of the
# checker), libwebapi-parameterchecker-dev the Development component and
# paramcheck the Tool component: whatever a rule installs lands in its
# component's package. A rule with no COMPONENT would make a fifth package,
# which the packaging test refuses.

set(PARAMETERCHECKER_DEB_MAINTAINER
    "libwebapi-ParameterChecker maintainers <maintainers@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")
# The runtime package's name carries the SONAME's version, as Debian's do.
get_target_property(deb_soversion ParameterChecker SOVERSION)
set(PARAMETERCHECKER_DEB_RUNTIME libwebapi-parameterchecker${deb_soversion})
set(PARAMETERCHECKER_DEB_DEVELOPMENT libwebapi-parameterchecker-dev)
set(PARAMETERCHECKER_DEB_TOOL paramcheck)
get_target_property(deb_zul5_soversion ZUL5 SOVERSION)
set(PARAMETERCHECKER_DEB_HOST libwebapi-zul5-${deb_zul5_soversion})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libwebapi-parameterchecker)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PARAMETERCHECKER_DEB_MAINTAINER})
# Each package has a synopsis of its own (the first line of its description);
# a common summary would be put before every one of them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
# The packages hold what `cmake --install` puts under the configured prefix,
# installed with DESTDIR so that the pkg-config files name that prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends from the libraries the binaries really load; the tool's own
# libraries are found in the build tree and named by hand below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/zul5)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(deb_same_version "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${PARAMETERCHECKER_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"checks web-API request parameters against a JSON rule set
libwebapi-ParameterChecker decides, for a web-API handler, whether a
request's parameters satisfy a rule set: the type of each key, the keys
that are necessary, and groups of which one key must be present. Each
failure is logged to syslog.")
# The request library the checker is built against, which it names itself.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${PARAMETERCHECKER_DEB_HOST}")

set(CPACK_DEBIAN_HOSTRUNTIME_PACKAGE_NAME ${PARAMETERCHECKER_DEB_HOST})
set(CPACK_DEBIAN_HOSTRUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_HOSTRUNTIME_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/triggers)
# 1.x runtimes carried the request library themselves: this package takes
# the file over and leaves them installed beside it.
set(CPACK_DEBIAN_HOSTRUNTIME_PACKAGE_REPLACES "libwebapi-parameterchecker1")
set(CPACK_COMPONENT_HOSTRUNTIME_DESCRIPTION
"web-API request library that libwebapi-ParameterChecker checks
libwebapi-ZUL5 holds a web-API request's parameters (KEST::APIRequest),
as the host's request library does; libwebapi-ParameterChecker checks
them. Runtimes of several major versions of the checker share it.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${PARAMETERCHECKER_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${PARAMETERCHECKER_DEB_RUNTIME} ${deb_same_version}, ${PARAMETERCHECKER_DEB_HOST} ${deb_same_version}, libjsoncpp-dev (>= 1.9), libre2-dev, libsimdjson-dev")
# libre2-dev and libsimdjson-dev: the .pc file names them under
# Requires.private, which pkg-config reads for --cflags too.
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"development files for libwebapi-ParameterChecker
The headers (parameterchecker.h and parameterchecker/), the unversioned
library links, the CMake package (find_package(ParameterChecker 2)), the
pkg-config files (webapi-ParameterChecker, webapi-ZUL5) and the HTML API
reference, for building web-API handlers against
libwebapi-ParameterChecker.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${PARAMETERCHECKER_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
    "${PARAMETERCHECKER_DEB_RUNTIME} ${deb_same_version}")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
"tries web-API request parameters against a rule set, lints rule sets
paramcheck runs libwebapi-ParameterChecker's check on parameters from a
file or standard input and says whether they are accepted, and finds the
mistakes in a hand-written rule set. With its manual page and examples.")

# Every package carries its copyright file and a changelog under
# share/doc/PACKAGE; they are added to the staged files before packaging, so
# a plain `cmake --install` does not get them.
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in
  ${PROJECT_BINARY_DIR}/deb/changelog @ONLY)
set(CPACK_PARAMETERCHECKER_DEB_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/deb)
set(CPACK_PARAMETERCHECKER_DEB_BINARY_DIR ${PROJECT_BINARY_DIR}/deb)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb/stage-docs.cmake)

include(CPack)
