# The HTML API reference, made by Doxygen from the headers as they are
# installed (no private header in sight), and installed with the development
# files under share/doc/libwebapi-parameterchecker-dev/html. Built when
# Doxygen is found, unless PARAMETERCHECKER_BUILD_DOCS is off.
find_program(PARAMETERCHECKER_DOXYGEN doxygen)
find_program(PARAMETERCHECKER_PERL perl)
mark_as_advanced(PARAMETERCHECKER_DOXYGEN PARAMETERCHECKER_PERL)
set(parameterchecker_docs_default OFF)
if(PARAMETERCHECKER_DOXYGEN AND PARAMETERCHECKER_PERL)
  set(parameterchecker_docs_default ON)
endif()
option(PARAMETERCHECKER_BUILD_DOCS
       "Build and install the HTML API reference (needs doxygen and perl)"
       ${parameterchecker_docs_default})

if(PARAMETERCHECKER_BUILD_DOCS)
  if(NOT PARAMETERCHECKER_DOXYGEN OR NOT PARAMETERCHECKER_PERL)
    message(FATAL_ERROR "PARAMETERCHECKER_BUILD_DOCS needs doxygen and perl")
  endif()
  set(api_dir ${PROJECT_BINARY_DIR}/api)
  set(api_headers ${api_dir}/include)
  set(api_index ${api_dir}/html/index.html)
  set(api_sources ${PROJECT_SOURCE_DIR}/parameterchecker.h
      ${parameterchecker_public_header_paths})
  add_custom_command(OUTPUT ${api_index}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${api_headers} ${api_dir}/html
    COMMAND ${CMAKE_COMMAND} -E make_directory ${api_headers}/parameterchecker
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/parameterchecker.h
            ${api_headers}/
    COMMAND ${CMAKE_COMMAND} -E copy ${parameterchecker_public_header_paths}
            ${api_headers}/parameterchecker/
    # The landing page beside the headers, so that no page names a path of
    # the source or build tree.
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/api/mainpage.md
            ${api_headers}/
    COMMAND ${CMAKE_COMMAND} -E env
            PARAMETERCHECKER_VERSION=${PROJECT_VERSION}
            DOXYGEN_INPUT=${api_headers} DOXYGEN_OUTPUT=${api_dir}
            DOXYGEN_FILTER=${PROJECT_SOURCE_DIR}/docs/api/comment-filter.pl
            DOXYGEN_MAINPAGE=${api_headers}/mainpage.md
            ${PARAMETERCHECKER_DOXYGEN} ${PROJECT_SOURCE_DIR}/docs/api/Doxyfile
    DEPENDS ${api_sources} ${PROJECT_SOURCE_DIR}/docs/api/Doxyfile
            ${PROJECT_SOURCE_DIR}/docs/api/mainpage.md
            ${PROJECT_SOURCE_DIR}/docs/api/comment-filter.pl
    COMMENT "Generating the HTML API reference"
    VERBATIM)
  add_custom_target(parameterchecker_api_docs ALL DEPENDS ${api_index})
  install(DIRECTORY ${api_dir}/html/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libwebapi-parameterchecker-dev/html
    COMPONENT Development)
endif()
