// A plugin that an app loads late, linked with the XMP toolkit (-lexempi) as any library
// of the app that uses it may be: which toolkit its calls reach, and what they see.
#include <dlfcn.h>
#include <exempi/xmp.h>

#include <string>

extern "C" {

// The file of the toolkit that the plugin's calls reach.
const char* vistrel_plugin_toolkit() {
    static std::string file;
    Dl_info info{};
    file = dladdr(reinterpret_cast<void*>(&xmp_init), &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
    return file.c_str();
}

// Starts the plugin's toolkit (and never stops it) and registers `prefix` for `uri`
// there; whether `seen` was registered before.
int vistrel_plugin_start(const char* uri, const char* prefix, const char* seen) {
    if (!xmp_init()) return -1;
    const int wasSeen = xmp_namespace_prefix(seen, nullptr) ? 1 : 0;
    XmpStringPtr registered = xmp_string_new();
    xmp_register_namespace(uri, prefix, registered);
    xmp_string_free(registered);
    return wasSeen;
}
}
