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

// The maker's own schemas.
constexpr const char REFOCUS[] = "http://ns.corvexa.com/refocus/jpsconfig/";
constexpr const char SEGMENT[] = "http://ns.corvexa.com/segment/";

}  // namespace ns
}  // namespace stereo
