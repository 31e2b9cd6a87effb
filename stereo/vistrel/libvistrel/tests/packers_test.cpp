// Layout helpers, the XMP APP1 packer and the APP15 customized data packer.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <cstring>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "BufferManager.h"
#include "JpegBuilder.h"
#include "PhotoFixtures.h"
#include "pack/CustomizedDataPacker.h"
#include "pack/PackUtils.h"
#include "pack/PackerManager.h"
#include "pack/XmpPacker.h"

using namespace stereo;
using stereo::testing::Bytes;
namespace vt = stereo::testing;
using stereo::testing::copy;
using stereo::testing::view;

namespace {

// Reads four bytes starting at `at` as one unsigned big-endian value, most significant byte first.
// For example, bytes 00 00 FF B4 read as 65460. The caller must keep at + 3 inside the buffer.
uint32_t be32(const StereoBuffer& b, size_t at) {
    return (uint32_t(b.data[at]) << 24) | (uint32_t(b.data[at + 1]) << 16) | (uint32_t(b.data[at + 2]) << 8) |
           b.data[at + 3];
}
// Copies n bytes starting at `at` into a std::string and keeps any embedded NULs, so a signature
// that ends in a NUL compares in full.
std::string str(const StereoBuffer& b, size_t at, size_t n) { return std::string(reinterpret_cast<char*>(b.data) + at, n); }

using PackersTest = vt::ArenaTest;

TEST_F(PackersTest, PackUtilsHelpers) {
    uint8_t bytes[] = {0x00, 0x01, 0x02, 0x03};
    const StereoBuffer b(bytes, 4);
    // Bytes 00 01 02 03 read big-endian give 1*65536 + 2*256 + 3 = 66051.
    EXPECT_EQ(PackUtils::byteBufferToInt(b, 0, 4), 66051);
    EXPECT_EQ(PackUtils::byteBufferToInt(b, 0, 0), 0);
    // Offset 2 with length 4 would run two bytes past the end of the buffer, so the helper returns
    // 0 instead of reading.
    EXPECT_EQ(PackUtils::byteBufferToInt(b, 2, 4), 0);  // not inside the buffer
    uint8_t ff = 0xFF;
    // A single 0xFF byte reads as 255, so each byte is taken as unsigned.
    EXPECT_EQ(PackUtils::byteBufferToInt(StereoBuffer(&ff, 1), 0, 1), 255);
    uint8_t four[4], one[1];
    StereoBuffer f(four, 4), o(one, 1);
    // 65460 is 0xFFB4. Written big-endian into four bytes it becomes 00 00 FF B4.
    PackUtils::intToByteBuffer(65460, f);
    EXPECT_EQ(Bytes(four, four + 4), (Bytes{0x00, 0x00, 0xFF, 0xB4}));
    // 300 is 0x12C. A one-byte buffer keeps only the low byte, 0x2C.
    PackUtils::intToByteBuffer(300, o);
    EXPECT_EQ(one[0], 0x2C);
    // The MD5 of zero bytes, written as 32 uppercase hex digits. The same form serves as the
    // extended XMP GUID.
    EXPECT_EQ(PackUtils::getMD5(StereoBuffer()), "D41D8CD98F00B204E9800998ECF8427E");
    // The payload is a 4-byte total, the 7-byte type, a NUL and three data bytes: 4 + 7 + 1 + 3 =
    // 15 bytes. The type name is read from bytes 4 to 10.
    Bytes payload = vt::bytesOf(std::string("\0\0\0\x05" "DEPTHBF\0xyz", 15));
    EXPECT_EQ(PackUtils::getCustomTypeName(view(payload)), "DEPTHBF");
    // Ten bytes cannot hold the 4-byte total plus the 7-byte type, so no name is read.
    EXPECT_EQ(PackUtils::getCustomTypeName(StereoBuffer(payload.data(), 10)), "");
    // 65383 = 65458 - 75: the largest part payload minus the extended XMP header. That header is a
    // 35-byte signature with its NUL, a 32-byte GUID, a 4-byte full length and a 4-byte offset.
    EXPECT_EQ(PackUtils::MAX_LEN_FOR_REAL_XMP_DATA_PER_APP1, 65383);
    EXPECT_EQ(PackUtils::XMP_COMMON_HEADER_LEN, 75);
    // The constructor throws std::invalid_argument with this exact message when given a null
    // PackInfo.
    try {
        XmpPacker packer(nullptr);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "pack info can not be null");
    }
}

// A JPEG with no APP1 or APP15 metadata still unpacks to non-null containers, so callers can
// iterate them without null checks.
TEST_F(PackersTest, UnpackOfAPlainJpegGivesEmptyMetadata) {
    Bytes jpeg = vt::JpegBuilder::plain();
    StereoBuffer file = view(jpeg);
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    ASSERT_NE(info->packedExtendedXmpBufArray, nullptr);
    ASSERT_NE(info->packedCustomizedBufArray, nullptr);
    ASSERT_NE(info->unpackedCustomizedBufMap, nullptr);
    EXPECT_TRUE(info->packedExtendedXmpBufArray->empty());
    EXPECT_TRUE(info->packedCustomizedBufArray->empty());
    EXPECT_TRUE(info->unpackedCustomizedBufMap->empty());
    EXPECT_TRUE(info->unpackedStandardXmpBuf.isEmpty());
}

// The packed standard payload is the 29-byte signature (28 characters plus a NUL) followed by the
// packet: 29 + 1000 = 1029 bytes.
TEST_F(PackersTest, StandardXmpRoundTrip) {
    Bytes packet = vt::pattern(1000, 5);
    PackInfo info;
    info.unpackedStandardXmpBuf = view(packet);
    XmpPacker packer(&info);
    packer.pack();
    ASSERT_EQ(info.packedStandardXmpBuf.size, 1029u);
    EXPECT_EQ(str(info.packedStandardXmpBuf, 0, 29), std::string("http://ns.adobe.com/xap/1.0/\0", 29));
    // The unpacked buffer is cleared first, so the round trip can only pass if unpack rebuilds the
    // packet from the packed payload.
    info.unpackedStandardXmpBuf = StereoBuffer();
    packer.unpack();
    EXPECT_EQ(copy(info.unpackedStandardXmpBuf), packet);
}

// Each part carries at most 65383 packet bytes after the 75-byte header. A packet of 65383 bytes
// fills one 65458-byte part. One more byte spills into a second part of 75 + 1 = 76 bytes. For
// 200000 bytes, three full parts carry 196149 bytes and the last part holds the remaining 3851.
TEST_F(PackersTest, ExtendedXmpParts) {
    struct Case {
        uint32_t size;
        std::vector<uint32_t> payloadSizes;
    } cases[] = {
        {65383, {65458}},
        {65384, {65458, 76}},
        {200000, {65458, 65458, 65458, 75 + 3851}},
    };
    for (const Case& c : cases) {
        Bytes packet = vt::pattern(c.size, c.size);
        PackInfo info;
        info.unpackedExtendedXmpBuf = view(packet);
        XmpPacker packer(&info);
        packer.pack();
        ASSERT_NE(info.packedExtendedXmpBufArray, nullptr);
        const BufferList& parts = *info.packedExtendedXmpBufArray;
        ASSERT_EQ(parts.size(), c.payloadSizes.size()) << c.size;
        // The GUID written into every part is the MD5 of the whole unpacked packet.
        const std::string guid = PackUtils::getMD5(view(packet));
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].size, c.payloadSizes[i]);
            EXPECT_EQ(str(parts[i], 0, 35), std::string("http://ns.adobe.com/xmp/extension/\0", 35));
            EXPECT_EQ(str(parts[i], 35, 32), guid);
            // Bytes 67 to 70 hold the full packet length, the same in every part. Bytes 71 to 74
            // hold the part's offset, which steps by 65383.
            EXPECT_EQ(be32(parts[i], 67), c.size);
            EXPECT_EQ(be32(parts[i], 71), i * 65383);
        }
        info.unpackedExtendedXmpBuf = StereoBuffer();
        packer.unpack();
        EXPECT_EQ(copy(info.unpackedExtendedXmpBuf), packet);
    }
    // Flipping one bit in the middle of the input changes the GUID, so two different packets get
    // different GUIDs.
    Bytes a = vt::pattern(100, 1), b = a;
    b[50] ^= 1;
    EXPECT_NE(PackUtils::getMD5(view(a)), PackUtils::getMD5(view(b)));
}

// Copies the half-open range [from, to) of a byte vector.
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

// Each part goes to its own offset, within the full length its GUID's first part gives;
// only the parts of the GUID that the standard packet names (or, without a name, of the
// first part) count. The name is found in every form the toolkit reads it in, and only
// in the note's namespace. A packet that its parts do not cover whole is dropped, with a
// log.
TEST_F(PackersTest, ExtendedXmpPartsArePlacedByOffset) {
    // The packet splits at offsets 0, 65383 and 130766. The last part carries 150000 - 130766 =
    // 19234 bytes.
    const Bytes packet = vt::pattern(150000, 4);
    const std::string g = PackUtils::getMD5(StereoBuffer(const_cast<uint8_t*>(packet.data()), packet.size()));
    // `foreign` is a complete 100-byte packet under a different GUID. It is the expected result in
    // the cases where its GUID is the one chosen.
    const std::string h(32, 'A');
    const Bytes a = vt::extendedXmpPayload(g, 150000, 0, slice(packet, 0, 65383)),
                b = vt::extendedXmpPayload(g, 150000, 65383, slice(packet, 65383, 130766)),
                c = vt::extendedXmpPayload(g, 150000, 130766, slice(packet, 130766, 150000)),
                foreign = vt::extendedXmpPayload(h, 100, 0, Bytes(100, 0xEE));
    // Names the GUID through the attribute form of xmpNote:HasExtendedXMP, which is the form most
    // cases use.
    const std::string named = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                              "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" + g +
                              "\"/></rdf:RDF></x:xmpmeta>";
    // The note in other forms, and a property of that name in another namespace.
    auto description = [](const std::string& content) {
        // The rdf:Description start tag is left open, so each content string closes it itself,
        // either with its own ">" or after its attributes.
        return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" " +
               content + "</rdf:Description></rdf:RDF>";
    };
    const std::string namedAsElement =
        description("xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"><xmpNote:HasExtendedXMP>" + g +
                    "</xmpNote:HasExtendedXMP>");
    // The element declares the note namespace on itself, so no declaration sits on the
    // description.
    const std::string namedAsElementDeclaringItsNamespace =
        description("><xn:HasExtendedXMP xmlns:xn=\"http://ns.adobe.com/xmp/note/\">" + g + "</xn:HasExtendedXMP>");
    // The same note under the prefix n, written with spaces around "=" and a single-quoted value.
    const std::string namedUnderAnotherPrefix =
        description("xmlns:n=\"http://ns.adobe.com/xmp/note/\" n:HasExtendedXMP = '" + g + "'>");
    // The local name matches but the namespace URI does not. The reader falls back to the first
    // part's GUID and returns the foreign packet.
    const std::string nameOfAnotherNamespace =
        description("xmlns:xmpNote=\"urn:not-the-note/\" xmpNote:HasExtendedXMP=\"" + g + "\">");
    // In `cut`, the 30000-byte part at 130766 is trimmed to the 19234 bytes that fit below 150000.
    // In `overlap`, the later patch part replaces bytes 65000 to 65999 that `b` wrote.
    Bytes cut = packet, overlap = packet;
    const Bytes longer = vt::pattern(30000, 5);
    std::copy(longer.begin(), longer.begin() + 19234, cut.begin() + 130766);
    const Bytes patch(1000, 0x55);
    std::copy(patch.begin(), patch.end(), overlap.begin() + 65000);
    const Bytes foreignPacket(100, 0xEE);
    // `uncovered` is what the expected log reports. A missing `a` or `b` leaves 65383 bytes
    // uncovered, a missing `c` leaves 19234, and a 179-byte first part alone leaves 149821.
    // Foreign parts never count toward the named GUID's coverage. The two oversized full-length
    // cases give no packet, and for them the check only rules out the 150000-byte message.
    const struct {
        const char* name;
        std::string standard;
        std::vector<Bytes> parts;
        Bytes expected;
        uint32_t uncovered;  // bytes no part covers
    } cases[] = {
        {"in order", named, {a, b, c}, packet, 0},
        {"out of order", named, {c, a, b}, packet, 0},
        {"named as an element", namedAsElement, {foreign, b, c, a}, packet, 0},
        {"named as an element declaring its own namespace", namedAsElementDeclaringItsNamespace, {foreign, b, c, a},
         packet, 0},
        {"named under another prefix", namedUnderAnotherPrefix, {foreign, a, b, c}, packet, 0},
        {"a name of another namespace: the first part's GUID", nameOfAnotherNamespace, {foreign, a, b, c},
         foreignPacket, 0},
        {"another GUID before the named one", named, {foreign, b, a, foreign, c}, packet, 0},
        {"no name: the first part's GUID", "", {foreign, a, b, c}, foreignPacket, 0},
        {"no name: parts of one GUID in any order", "", {b, c, a}, packet, 0},
        {"a missing part", named, {c, a}, Bytes(), 65383},
        {"a missing first part", named, {b, c}, Bytes(), 65383},
        {"a missing last part", named, {a, b}, Bytes(), 19234},
        {"the first part cut short", named, {vt::extendedXmpPayload(g, 150000, 0, slice(packet, 0, 179))}, Bytes(),
         150000 - 179},
        {"parts of another GUID do not fill a gap", named, {a, foreign, c}, Bytes(), 65383},
        {"data past the full length is cut", named, {a, b, vt::extendedXmpPayload(g, 150000, 130766, longer)}, cut, 0},
        {"a later part overwrites an earlier one",
         named,
         {a, b, c, vt::extendedXmpPayload(g, 150000, 65000, patch)},
         overlap, 0},
        {"a part past the full length is skipped", named, {a, b, c, vt::extendedXmpPayload(g, 150000, 150000, patch)}, packet, 0},
        {"a full length larger than the file", named, {vt::extendedXmpPayload(g, 5000000, 0, Bytes(10, 1))}, Bytes(), 0},
        {"a full length of 2 GiB", named, {vt::extendedXmpPayload(g, 0x80000000u, 0, Bytes(10, 1))}, Bytes(), 0},
    };
    for (const auto& t : cases) {
        // A fresh capture for each case keeps one case's log lines from satisfying another case's
        // check.
        hostplatform::testing::LogCapture log;
        vt::JpegBuilder builder;
        builder.soi();
        if (!t.standard.empty()) builder.app1Xmp(t.standard);
        for (const Bytes& part : t.parts) builder.segment(vt::kApp1, part);
        // The 200000-byte scan makes the file larger than the 150000-byte packet, so a plausible
        // full length is accepted. The 5000000 and 2 GiB full lengths still exceed the file.
        Bytes file = builder.dqt().sosAndScan(200000).bytes();  // larger than the packet
        StereoBuffer source = view(file);
        std::unique_ptr<PackInfo> info(PackerManager::unpack(source));
        EXPECT_EQ(copy(info->unpackedExtendedXmpBuf), t.expected) << t.name;
        // The comparison is of booleans: the drop message must appear exactly when some bytes are
        // uncovered.
        EXPECT_EQ(log.contains(ANDROID_LOG_ERROR, "Vistrel/XmpExtractor",
                               "<unpack> extended XMP parts leave " + std::to_string(t.uncovered) +
                                   " of 150000 bytes uncovered; the incomplete packet is dropped"),
                  t.uncovered > 0)
            << t.name;
        // Frees the arena buffers that this case's unpack allocated before the next case runs.
        BufferManager::releaseAll();
    }
}

// Several standard segments read as one model: every property of every segment, a
// later segment's value winning where two hold a property (a whole array or struct).
// Segments that do not read are left out, and why is kept for rewrites; a photo with
// one segment that reads (others holding only whitespace) reads that segment as it is.
TEST_F(PackersTest, StandardSegmentsReadAsOneModel) {
    const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    const char kPhotoshop[] = "http://ns.adobe.com/photoshop/1.0/";
    const char kDc[] = "http://purl.org/dc/elements/1.1/";
    const char kIptc[] = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
    // Builds one packet whose single description declares the four namespaces used below.
    // `attributes` go inside its start tag, `elements` go in its body, and `about` sets rdf:about.
    auto packet = [](const std::string& attributes, const std::string& elements = "", const char* about = "") {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"" + std::string(about) + "\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
               "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
               "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" " + attributes + ">" + elements +
               "</rdf:Description></rdf:RDF></x:xmpmeta>";
    };
    // dc:subject as an unordered array. A later segment's bag replaces the earlier bag whole,
    // which is why subject[2] is expected absent in the two-segment case.
    auto bag = [](const std::string& items) { return "<dc:subject><rdf:Bag>" + items + "</rdf:Bag></dc:subject>"; };
    // A struct property. A later segment's struct replaces the earlier one whole, so CiEmailWork
    // drops out when the second struct names only CiAdrCity.
    auto contact = [](const std::string& fields) {
        return "<Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\">" + fields +
               "</Iptc4xmpCore:CreatorContactInfo>";
    };
    // 4200 properties: fewer than one parent may have; two such segments cost more.
    auto manyAttributes = [](const std::string& name) {
        // One segment with 4200 properties reads. Two such segments merged under one parent give
        // 8400 properties and exceed the limit named in that case's expected message.
        std::string attributes;
        for (int i = 0; i < 4200; ++i) attributes += " xmp:" + name + std::to_string(i) + "=\"1\"";
        return attributes;
    };
    std::string deep;
    // Builds 300 nested structs, past the 256 levels named in the expected message of the case
    // that uses them.
    for (int i = 0; i < 300; ++i) deep += "<xmp:S rdf:parseType=\"Resource\">";
    for (int i = 0; i < 300; ++i) deep += "</xmp:S>";
    struct Property {
        const char* nameSpace;
        const char* path;
        std::string value;
    };
    // The value expected for a property that the merged packet must not hold.
    const char* const absent = "<absent>";
    const struct {
        const char* name;
        std::vector<std::string> segments;
        std::vector<Property> expected;
        std::string unread;
        // Merged results are compared property by property. When only one segment reads, its text
        // must come back byte for byte.
        int asItIs;  // the segment read as it is, or -1
    } cases[] = {
        {"one segment, as it is", {packet("xmp:Rating=\"4\"")}, {{kXmp, "Rating", "4"}}, "", 0},
        {"two segments: every property, the later value wins",
         {packet("xmp:Rating=\"4\" photoshop:City=\"Oslo\" xmp:Label=\"Old\"",
                 bag("<rdf:li>a</rdf:li><rdf:li>b</rdf:li>") +
                     contact("<Iptc4xmpCore:CiEmailWork>a@b</Iptc4xmpCore:CiEmailWork>"
                             "<Iptc4xmpCore:CiAdrCity>Oslo</Iptc4xmpCore:CiAdrCity>")),
          packet("xmp:Label=\"New\"",
                 bag("<rdf:li>c</rdf:li>") + contact("<Iptc4xmpCore:CiAdrCity>Bergen</Iptc4xmpCore:CiAdrCity>"))},
         {{kXmp, "Rating", "4"},
          {kPhotoshop, "City", "Oslo"},
          {kXmp, "Label", "New"},
          {kDc, "subject[1]", "c"},
          {kDc, "subject[2]", absent},
          {kIptc, "CreatorContactInfo/Iptc4xmpCore:CiAdrCity", "Bergen"},
          {kIptc, "CreatorContactInfo/Iptc4xmpCore:CiEmailWork", absent}},
         "", -1},
        {"three segments",
         {packet("xmp:Rating=\"1\""), packet("xmp:Rating=\"2\" photoshop:City=\"X\""), packet("xmp:Label=\"L\"")},
         {{kXmp, "Rating", "2"}, {kPhotoshop, "City", "X"}, {kXmp, "Label", "L"}},
         "", -1},
        {"descriptions of different resources",
         {packet("xmp:Rating=\"1\"", "", "urn:a"), packet("xmp:Label=\"L\"", "", "urn:b")},
         {{kXmp, "Rating", "1"}, {kXmp, "Label", "L"}},
         "", -1},
        {"whitespace and a segment that reads", {" \r\n\t", packet("xmp:Rating=\"4\""), ""}, {{kXmp, "Rating", "4"}},
         "", 1},
        {"a segment the toolkit refuses", {packet("photoshop:City=\"A & B\""), packet("xmp:Label=\"L\"")},
         {{kXmp, "Label", "L"}, {kPhotoshop, "City", absent}},
         "segment 1 of 2: toolkit error 201: XML parsing failure", 1},
        {"segments the library refuses together: the last one",
         {packet(manyAttributes("a")), packet(manyAttributes("b") + " xmp:Label=\"L\"")},
         {{kXmp, "Label", "L"}, {kXmp, "b4199", "1"}, {kXmp, "a4199", absent}},
         "the segments together: sibling properties that cost more than 8192 of one parent", 1},
        {"a segment the library refuses",
         {packet("xmp:Label=\"L\""), packet("xmp:Rating=\"4\"", deep), packet("photoshop:City=\"X\"")},
         {{kXmp, "Label", "L"}, {kPhotoshop, "City", "X"}, {kXmp, "Rating", absent}},
         "segment 2 of 3: elements nested deeper than 256 levels", -1},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        vt::JpegBuilder builder;
        // An Exif APP1 comes before the XMP segments, so the XMP segments are not the first APP1
        // in the file.
        builder.soi().app1Exif();
        for (const std::string& segment : t.segments) builder.app1Xmp(segment);
        Bytes file = builder.dqt().sosAndScan(100).bytes();
        StereoBuffer source = view(file);
        hostplatform::testing::LogCapture log;
        std::unique_ptr<PackInfo> info(PackerManager::unpack(source));
        const Bytes read = copy(info->unpackedStandardXmpBuf);
        const std::string text(read.begin(), read.end());
        // Each expected property is looked up in the text of the merged packet, not in any one
        // segment.
        for (const Property& p : t.expected) EXPECT_EQ(vt::xmpProperty(text, p.nameSpace, p.path), p.value) << p.path;
        EXPECT_EQ(info->standardXmpUnread, t.unread);
        // Why is logged under the merge's own tag.
        const size_t colon = t.unread.find(": ");
        const std::string why = colon == std::string::npos ? "" : t.unread.substr(colon + 2);
        // A reason about one segment is logged with that segment's position. A reason about the
        // segments together gives a different message that names the segment count and says the
        // last segment is taken.
        if (t.unread.rfind("segment ", 0) == 0) {
            EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/StandardXmpMerge",
                                     "<unpack> standard XMP " + t.unread.substr(0, colon) + " is not read (" + why + ")"));
        } else if (!t.unread.empty()) {
            EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/StandardXmpMerge",
                                     "<unpack> the " + std::to_string(t.segments.size()) +
                                         " standard XMP segments are not read together (" + why + "); the last is taken"));
        }
        // When only one segment reads, its text is kept as it is and is not rewritten by a merge.
        if (t.asItIs >= 0) {
            EXPECT_EQ(text, t.segments[t.asItIs]);
        }
        // Frees the arena buffers that this case's unpack allocated before the next case runs.
        BufferManager::releaseAll();
    }
}

TEST_F(PackersTest, XmpUnpackSkipsShortPayloads) {
    PackInfo info;
    Bytes old = vt::bytesOf("previous");
    info.unpackedStandardXmpBuf = view(old);
    info.unpackedExtendedXmpBuf = view(old);
    XmpPacker packer(&info);
    packer.unpack();  // no payloads, no list: both packets stay
    EXPECT_EQ(copy(info.unpackedExtendedXmpBuf), old);

    Bytes shortStandard(28, 'x');  // shorter than signature and NUL
    // 74 bytes is one byte short of the 75-byte extended header.
    Bytes shortPart(74, 'y');
    // A valid part: a GUID of 32 'C's, a full length of 3 and offset 0. It alone covers the whole
    // 3-byte packet.
    Bytes part = vt::extendedXmpPayload(std::string(32, 'C'), 3, 0, Bytes(3, 'z'));
    info.packedStandardXmpBuf = view(shortStandard);
    // The list holds a short part, a valid part and an empty buffer. The empty buffer is also too
    // short and draws the second part warning.
    info.setExtendedXmpArray(new BufferList{view(shortPart), view(part), StereoBuffer()});
    hostplatform::testing::LogCapture log;
    packer.unpack();
    // The skipped standard payload leaves the previous packet in place instead of clearing it.
    EXPECT_EQ(copy(info.unpackedStandardXmpBuf), old);
    EXPECT_EQ(copy(info.unpackedExtendedXmpBuf), Bytes(3, 'z'));
    size_t warnings = 0;
    for (const auto& e : log.entries()) warnings += e.prio == ANDROID_LOG_WARN;
    EXPECT_EQ(warnings, 3u);  // the short standard payload and two short parts
    // A present but empty list clears the extended packet to size 0. With no list at all, the
    // earlier call left it as it was.
    info.setExtendedXmpArray(new BufferList);
    packer.unpack();
    EXPECT_EQ(info.unpackedExtendedXmpBuf.size, 0u);
}

// Each customized part has a 12-byte header: a 4-byte big-endian total, a 7-byte type and a 1-byte
// part index. It then carries up to 65446 data bytes. So 100000 bytes become parts of 65458 and
// 34554 + 12 = 34566 bytes. 65447 bytes spill one byte into a 13-byte part, and 0 bytes yield no
// parts.
TEST_F(PackersTest, CustomizedParts) {
    PackInfo unused;
    CustomizedDataPacker packer(&unused);  // only the one-buffer split is used
    struct Case {
        uint32_t size;
        std::vector<uint32_t> payloadSizes;
    } cases[] = {{100000, {65458, 34566}}, {65446, {65458}}, {65447, {65458, 13}}, {0, {}}};
    for (const Case& c : cases) {
        Bytes data = vt::pattern(c.size, 9);
        std::unique_ptr<BufferList> parts(packer.pack(view(data), "DEPTHBF"));
        ASSERT_EQ(parts->size(), c.payloadSizes.size()) << c.size;
        for (size_t i = 0; i < parts->size(); ++i) {
            const StereoBuffer& p = (*parts)[i];
            EXPECT_EQ(p.size, c.payloadSizes[i]);
            EXPECT_EQ(be32(p, 0), c.size);
            EXPECT_EQ(str(p, 4, 7), "DEPTHBF");
            EXPECT_EQ(p.data[11], i);
            // Part i carries the data slice that starts at i * 65446.
            EXPECT_EQ(memcmp(p.data + 12, data.data() + i * 65446, p.size - 12), 0);
        }
    }
    // With 300 parts the one-byte index wraps modulo 256, so part 256 has index 0 and part 299 has
    // index 299 - 256 = 43.
    Bytes big = vt::pattern(300 * 65446, 4);
    std::unique_ptr<BufferList> parts(packer.pack(view(big), "JPSDATA"));
    ASSERT_EQ(parts->size(), 300u);
    EXPECT_EQ((*parts)[255].data[11], 255);
    EXPECT_EQ((*parts)[256].data[11], 0);
    EXPECT_EQ((*parts)[299].data[11], 43);

    hostplatform::testing::LogCapture log;
    Bytes one = {1};
    // A short type is padded with NULs to 7 bytes, and a long one is cut to its first 7 bytes.
    // Only the short type's warning is checked.
    std::unique_ptr<BufferList> shortTag(packer.pack(view(one), "DEPTH"));
    std::unique_ptr<BufferList> longTag(packer.pack(view(one), "TOOLONGTAG"));
    EXPECT_EQ(str((*shortTag)[0], 4, 7), std::string("DEPTH\0\0", 7));
    EXPECT_EQ(str((*longTag)[0], 4, 7), "TOOLONG");
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, "Vistrel/CustomizedDataPacker", "<pack> type length is not 7, type = DEPTH"));
}

// The map holds four entries, but only CLRIMAG and DEPTHBF produce parts. Neither the empty-named
// entry nor the empty LDCDATA buffer yields a part. The parts come out in tag order, and the
// 70000-byte DEPTHBF needs two of them.
TEST_F(PackersTest, CustomizedMapPacksInTagOrderAndUnpacksInterleavedParts) {
    Bytes depth = vt::pattern(70000, 1), clear = vt::pattern(10, 2), debug = vt::pattern(66000, 3), none;
    PackInfo info;
    info.setCustomizedBufMap(new CustomizedBufMap{
        {"DEPTHBF", view(depth)}, {"CLRIMAG", view(clear)}, {"", view(clear)}, {"LDCDATA", view(none)}});
    CustomizedDataPacker packer(&info);
    packer.pack();
    ASSERT_NE(info.packedCustomizedBufArray, nullptr);
    std::vector<std::string> tags;
    for (const auto& p : *info.packedCustomizedBufArray) tags.push_back(PackUtils::getCustomTypeName(p));
    EXPECT_EQ(tags, (std::vector<std::string>{"CLRIMAG", "DEPTHBF", "DEPTHBF"}));

    // Parts of two tags alternating in the file.
    std::unique_ptr<BufferList> d(packer.pack(view(depth), "DEPTHBF"));
    std::unique_ptr<BufferList> g(packer.pack(view(debug), "DEBUGBF"));
    // Parts of the two tags alternate. Unpacking groups them by type and rebuilds each buffer by
    // its part index.
    info.setCustomizedArray(new BufferList{(*d)[0], (*g)[0], (*d)[1], (*g)[1]});
    packer.unpack();
    ASSERT_EQ(info.unpackedCustomizedBufMap->size(), 2u);
    EXPECT_EQ(copy(info.unpackedCustomizedBufMap->at("DEPTHBF")), depth);
    EXPECT_EQ(copy(info.unpackedCustomizedBufMap->at("DEBUGBF")), debug);

    // An empty list still leaves a non-null, empty map.
    info.setCustomizedArray(new BufferList);
    packer.unpack();
    ASSERT_NE(info.unpackedCustomizedBufMap, nullptr);
    EXPECT_TRUE(info.unpackedCustomizedBufMap->empty());
}

// Payloads as a damaged file could hold them.
TEST_F(PackersTest, CustomizedUnpackBoundsLyingTotals) {
    // Releasing everything first means the next buffer the arena hands out starts at the free
    // bytes filled below.
    BufferManager::releaseAll();
    StereoBuffer free;
    // A zero-size buffer gives the address of the arena's next free bytes without taking any of
    // them.
    BufferManager::createBuffer(0, free);  // the arena's next bytes: make them dirty
    constexpr size_t kDirty = 512 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the arena's unallocated bytes are poisoned. They are unpoisoned only
    // for the fill and then poisoned again.
    ASAN_UNPOISON_MEMORY_REGION(free.data, kDirty);  // bytes not handed out are poisoned
#endif
    // The free bytes are filled with 0xAA, so any unpacked byte that no payload wrote would show
    // as 0xAA instead of 0.
    memset(free.data, 0xAA, kDirty);
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(free.data, kDirty);
#endif

    vt::JpegBuilder file;
    // The totals are 10 over 100 bytes (the data is trimmed to 10), 1000 over 100 bytes (the
    // buffer is padded), an impossible total, a total larger than the file, and an APP15 segment
    // too short for the 12-byte header. Only the first two produce map entries.
    file.soi()
        .app15(10, "DEPTHBF", 0, Bytes(100, 1))            // total 10 over 100 bytes of data
        .app15(1000, "DEBUGBF", 0, Bytes(100, 2))          // total 1000 over 100 bytes
        .app15(0xFFFFFFF0u, "JPSDATA", 0, Bytes(100, 3))   // impossible total
        .app15(2000000, "LDCDATA", 0, Bytes(100, 4))       // more than the file holds
        .segment(0xFFEF, Bytes(8, 0))                      // shorter than a header
        .dqt().sof0().dht().sosAndScan(2000);
    Bytes jpeg = file.bytes();
    StereoBuffer source = view(jpeg);
    std::unique_ptr<PackInfo> info(PackerManager::unpack(source));
    const CustomizedBufMap& map = *info->unpackedCustomizedBufMap;
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(copy(map.at("DEPTHBF")), Bytes(10, 1));
    Bytes expected(100, 2);
    // The 900 bytes that no part supplies read as zeros, not as the 0xAA left in the arena.
    expected.resize(1000, 0);  // the missing parts read as zeros
    EXPECT_EQ(copy(map.at("DEBUGBF")), expected);
}

TEST_F(PackersTest, MissingInputsWarn) {
    // A default PackInfo has neither a customized map nor a customized array. Both pack and unpack
    // log one line each and log nothing more.
    PackInfo info;
    CustomizedDataPacker packer(&info);
    hostplatform::testing::LogCapture log;
    packer.pack();
    packer.unpack();
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"<pack> unpackedCustomizedBufMap is null!",
                                                     "<pack> packedCustomizedBufArray is null!"}));
}

}  // namespace
