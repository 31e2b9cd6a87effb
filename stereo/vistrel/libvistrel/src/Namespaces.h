// XMP namespaces the library reads and writes.
#pragma once

namespace stereo {
namespace ns {

// Google's depth-map schemas.
constexpr const char GFOCUS[] = "http://ns.google.com/photos/1.0/focus/";
constexpr const char GIMAGE[] = "http://ns.google.com/photos/1.0/image/";
constexpr const char GDEPTH[] = "http://ns.google.com/photos/1.0/depthmap/";

// The XMP note schema: the standard packet names the extended packet by its GUID.
constexpr const char XMP_NOTE[] = "http://ns.adobe.com/xmp/note/";
constexpr const char XMP_NOTE_PREFIX[] = "xmpNote";
constexpr const char HAS_EXTENDED_XMP[] = "HasExtendedXMP";

// The maker's own schemas; faces and focus are bare names.
constexpr const char REFOCUS[] = "http://ns.corvexa.com/refocus/jpsconfig/";
constexpr const char SEGMENT[] = "http://ns.corvexa.com/segment/";
constexpr const char FACE[] = "FD";
constexpr const char FOCUS[] = "FOC";

// Every namespace the library writes, with its prefix. Each copy of the toolkit
// registers them before it parses any packet, so that a packet that declares other
// names under these prefixes cannot take them.
struct Registration {
    const char* nameSpace;
    const char* prefix;
};
constexpr Registration LIBRARY_NAMESPACES[] = {
    {GFOCUS, "GFocus"}, {GIMAGE, "GImage"},   {GDEPTH, "GDepth"}, {XMP_NOTE, XMP_NOTE_PREFIX},
    {REFOCUS, "CRefocus"}, {SEGMENT, "CSegment"}, {FACE, "FD"},      {FOCUS, "FOC"},
};

}  // namespace ns
}  // namespace stereo
