// A copy of the XMP toolkit (Exempi) that belongs to the library alone.
//
// The toolkit keeps its state for the whole of the copy that is loaded: one count of
// starts and stops, one namespace registry. An app that links the library often uses the
// toolkit itself, and the process's copy of it is the app's: whatever the library did
// there (a stop and a fresh start, namespaces of the photos it read, prefixes taken)
// would reach the app, and the app's own starts and stops would reach the library. So
// the library loads copies of its own, which nothing else in the process can reach, and
// calls them through their function tables only. Each is loaded from a private copy of
// the toolkit library's file in memory: the dynamic loader takes a file of another
// identity for another library, with state of its own, while it shares the process's C
// and C++ libraries (and their allocator). The copy in memory has no soname: the loader
// matches a library asked for by name against the sonames of those loaded, so a copy
// that kept the toolkit's soname would be handed to the app's own dlopen() of the
// toolkit, or to a plugin linked with it, whenever the process has not loaded the
// toolkit's file itself (a toolkit that the loader can unload goes away again after a
// load of the app's). The copy is marked symbolic as well (see
// SharedLibraryImage::bindToItselfFirst): its references to its own functions and data
// bind to its own definitions before anything in the process's global scope, so that a
// toolkit that exports all of its symbols, put there by the app (linked, opened with
// RTLD_GLOBAL, preloaded), cannot take the copy's state over. Where the system refuses to
// run code from such a copy, or the file leaves no room to mark it, the copy is loaded
// into a link-map namespace of its own (dlmopen) instead, with C and C++ libraries of its
// own and a part of the static TLS block; no load in the app's namespace reaches it, and
// the global scope it binds in is that namespace's, which holds the copy first and then
// what it depends on.
//
// Both ways name the file by /proc/self/fd/N: the library needs /proc mounted (procfs);
// without it no copy loads and the toolkit cannot start.
//
// The toolkit's file is found as the loader finds it (see LibrarySearch) and checked
// whole before the loader is given it (see SharedLibraryImage): a file cut short, no
// shared library for this machine, or one that lacks a function the library calls is
// never loaded. A copy loaded is never unloaded; one that fails to load leaves nothing
// behind (descriptor, mappings, namespace).
#pragma once

#include <exempi/xmp.h>

#include <string>

namespace stereo {

// The toolkit functions the library calls.
#define VISTREL_XMP_FUNCTIONS(X)                                                                                      \
    X(xmp_init) X(xmp_terminate) X(xmp_get_error) X(xmp_register_namespace) X(xmp_namespace_prefix) X(xmp_new_empty) \
    X(xmp_new) X(xmp_free) X(xmp_serialize_and_format) X(xmp_get_property) X(xmp_get_array_item)                   \
    X(xmp_set_property) X(xmp_set_array_item) X(xmp_delete_property) X(xmp_has_property) X(xmp_string_new)          \
    X(xmp_string_free) X(xmp_string_cstr) X(xmp_string_len) X(xmp_iterator_new) X(xmp_iterator_free)               \
    X(xmp_iterator_next) X(xmp_set_localized_text)

struct XmpToolkitCopy {
#define VISTREL_XMP_MEMBER(name) decltype(&::name) name = nullptr;
    VISTREL_XMP_FUNCTIONS(VISTREL_XMP_MEMBER)
#undef VISTREL_XMP_MEMBER

    // Where a copy may be loaded: from a copy of the file in memory, or else into a
    // namespace of its own.
    enum class Places { MemoryFileOrNamespace, MemoryFileOnly };

    // Loads a new copy of the toolkit library `file` (a name the dynamic loader finds).
    // False, with `why`, when no copy could be loaded or a function is missing; nothing
    // of the attempt is left then. `fallback` receives why the copy is not loaded from a
    // copy of the file when it was loaded into a namespace of its own; it is left empty
    // otherwise.
    bool load(const char* file, std::string* fallback, std::string* why,
              Places places = Places::MemoryFileOrNamespace);

    // The file name of the toolkit library the library was built against.
    static const char* libraryFile();
};

}  // namespace stereo
