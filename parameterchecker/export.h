// parameterchecker/export.h - the export and string-ABI markers every public
// header of the library puts on what it declares. Included by those headers;
// a handler has no reason to include it itself.

#ifndef PARAMETERCHECKER_EXPORT_H
#define PARAMETERCHECKER_EXPORT_H

// The library's configuration, which says which string ABI is in use,
// whatever the including file included before.
#include <cstddef>

#if defined(PARAMETERCHECKER_BUILDING)
#define PARAMETERCHECKER_EXPORT __attribute__((visibility("default")))
#else
#define PARAMETERCHECKER_EXPORT
#endif

// Types that hold std::string members differ in layout between libstdc++'s
// two string ABIs. Their mangled names carry a tag under the C++11 ABI, which
// the library is built with, so that code built with the old ABI fails to
// link instead of handing the library strings it cannot read.
#if defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI
#define PARAMETERCHECKER_STRING_ABI __attribute__((abi_tag("cxx11")))
#else
#define PARAMETERCHECKER_STRING_ABI
#endif

#endif  // PARAMETERCHECKER_EXPORT_H
