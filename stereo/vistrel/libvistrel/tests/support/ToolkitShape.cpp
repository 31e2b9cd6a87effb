// A stand-in of the XMP toolkit's library of the same shape as a toolkit built with every
// symbol visible: it exports every function the library calls, and those functions keep
// their state in visible data through visible functions, so that each reference to them
// is one the loader binds by name. A copy of it that binds those references in the
// process's global scope shares the state of the one loaded there.
//
// State: a count of starts (xmp_init adds one, xmp_terminate takes one; xmp_get_error
// reports it, for the test) and a namespace registry (xmp_register_namespace adds a URI,
// xmp_namespace_prefix tells whether one is there). Every other function does nothing.
#include <exempi/xmp.h>

#include <cstring>

#define VISIBLE __attribute__((visibility("default")))

extern "C" {

VISIBLE int vistrel_shape_starts = 0;
VISIBLE char vistrel_shape_registry[4096] = "\n";

#undef VISIBLE
#define VISIBLE __attribute__((visibility("default"), noinline))

VISIBLE int vistrel_shape_add_start(int step) { return vistrel_shape_starts += step; }

VISIBLE bool vistrel_shape_holds(const char* uri) {
    const char* at = strstr(vistrel_shape_registry, uri);
    return at != nullptr && at[-1] == '\n' && at[strlen(uri)] == '\n';
}

VISIBLE void vistrel_shape_register(const char* uri) {
    if (vistrel_shape_holds(uri) || strlen(vistrel_shape_registry) + strlen(uri) + 2 > sizeof vistrel_shape_registry)
        return;
    strcat(vistrel_shape_registry, uri);
    strcat(vistrel_shape_registry, "\n");
}

VISIBLE bool xmp_init() { return vistrel_shape_add_start(1) > 0; }
VISIBLE void xmp_terminate() { vistrel_shape_add_start(-1); }
VISIBLE int xmp_get_error() { return vistrel_shape_add_start(0); }
VISIBLE bool xmp_register_namespace(const char* uri, const char*, XmpStringPtr) {
    vistrel_shape_register(uri);
    return true;
}
VISIBLE bool xmp_namespace_prefix(const char* uri, XmpStringPtr) { return vistrel_shape_holds(uri); }
VISIBLE XmpPtr xmp_new_empty() { return nullptr; }
VISIBLE XmpPtr xmp_new(const char*, size_t) { return nullptr; }
VISIBLE bool xmp_free(XmpPtr) { return true; }
VISIBLE bool xmp_serialize_and_format(XmpPtr, XmpStringPtr, uint32_t, uint32_t, const char*, const char*, int32_t) {
    return false;
}
VISIBLE bool xmp_get_property(XmpPtr, const char*, const char*, XmpStringPtr, uint32_t*) { return false; }
VISIBLE bool xmp_get_array_item(XmpPtr, const char*, const char*, int32_t, XmpStringPtr, uint32_t*) { return false; }
VISIBLE bool xmp_set_property(XmpPtr, const char*, const char*, const char*, uint32_t) { return false; }
VISIBLE bool xmp_set_array_item(XmpPtr, const char*, const char*, int32_t, const char*, uint32_t) { return false; }
VISIBLE bool xmp_set_localized_text(XmpPtr, const char*, const char*, const char*, const char*, const char*,
                                    uint32_t) {
    return false;
}
VISIBLE bool xmp_delete_property(XmpPtr, const char*, const char*) { return false; }
VISIBLE bool xmp_has_property(XmpPtr, const char*, const char*) { return false; }
VISIBLE XmpStringPtr xmp_string_new() { return nullptr; }
VISIBLE void xmp_string_free(XmpStringPtr) {}
VISIBLE const char* xmp_string_cstr(XmpStringPtr) { return ""; }
VISIBLE size_t xmp_string_len(XmpStringPtr) { return 0; }
VISIBLE XmpIteratorPtr xmp_iterator_new(XmpPtr, const char*, const char*, XmpIterOptions) { return nullptr; }
VISIBLE bool xmp_iterator_free(XmpIteratorPtr) { return true; }
VISIBLE bool xmp_iterator_next(XmpIteratorPtr, XmpStringPtr, XmpStringPtr, XmpStringPtr, uint32_t*) { return false; }

}  // extern "C"
