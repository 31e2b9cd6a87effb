// Photos whose XMP other software wrote: what they hold survives every rewrite. Bytes
// that are not UTF-8 and control bytes read as the toolkit reads them, large arrays
// read and are kept, and a packet the library does not read is never written anew:
// the rewrite leaves the photo as it was.
#include <android/log.h>
#include <exempi/xmp.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <memory>
#include <string>
#include <vector>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "PhotoFixtures.h"
#include "Vistrel.h"
#include "XmpProbe.h"
#include "meta/XmpMeta.h"
#include "meta/XmpToolkit.h"
#include "util/Base64.h"

using namespace stereo;
using hostplatform::testing::LogCapture;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

const char kAbsent[] = "<absent>";
const char kDc[] = "http://purl.org/dc/elements/1.1/";
const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
const char kPhotoshop[] = "http://ns.adobe.com/photoshop/1.0/";
const char kNoise[] = "urn:vistrel-test:noise/";

using ForeignXmpTest = vt::ArenaTest;

// A property by namespace and path (a simple name, or an array item as name[index]).
struct Property {
    const char* nameSpace;
    const char* path;
};

// The toolkit's own read of a packet as it stands, without the library in between.
std::string toolkitRead(const std::string& packet, const Property& p) {
    return vt::toolkitRead(packet, p.nameSpace, p.path);
}

// The extended packet of a photo, its parts joined by offset.
std::string extendedPacket(const Bytes& photo) {
    std::string packet;
    for (const vt::ExtendedPart& part : vt::extendedParts(photo)) {
        if (packet.size() < part.total) packet.resize(part.total);
        std::copy(part.data.begin(), part.data.end(), packet.begin() + part.offset);
    }
    return packet;
}

// `photo` with its standard packet, and when `extended` is given its extended packet (in
// parts under the GUID its parts had), replaced by the given texts.
Bytes withPackets(const Bytes& photo, const std::string& standard, const std::string* extended = nullptr) {
    const std::vector<vt::ExtendedPart> parts = vt::extendedParts(photo);
    JpegBuilder out;
    out.soi();
    for (const vt::ParsedSegment& s : vt::listSegments(photo)) {
        if (s.marker == vt::kSos) break;
        if (s.kind() == "XMP") {
            out.app1Xmp(standard);
            if (extended == nullptr) continue;
            const uint32_t total = static_cast<uint32_t>(extended->size());
            for (uint32_t at = 0; at < total; at += 65000) {
                const std::string data = extended->substr(at, 65000);
                out.app1ExtendedXmp(parts.at(0).guid, total, at, Bytes(data.begin(), data.end()));
            }
        } else if (s.kind() != "EXT" || extended == nullptr) {
            out.segment(s.marker, s.payload);
        }
    }
    return out.raw(vt::imageData(photo)).bytes();
}

// `packet` (written by the library) with `attributes` added to its description.
std::string withAttributes(const std::string& packet, const std::string& attributes) {
    const std::string about = "rdf:about=\"\"";
    const size_t at = packet.find(about);
    EXPECT_NE(at, std::string::npos);
    return packet.substr(0, at + about.size()) + " " + attributes + packet.substr(at + about.size());
}

// The three rewrites (refocus writes a plain image), each with a property it stores
// into the standard packet (the depth rewrite stores into the extended packet too), and
// that property's value.
struct Rewrite : vt::PhotoRewrite {
    Property written;
    const char* value;
};

std::vector<Rewrite> rewrites() {
    const std::vector<vt::PhotoRewrite> three = vt::photoRewrites(JpegBuilder::plain(300));
    return {
        {three[1], {ns::REFOCUS, "MetaBufferWidth"}, "32"},
        {three[0], {ns::SEGMENT, "SegmentMaskWidth"}, "8"},
        {three[2], {ns::REFOCUS, "JpsWidth"}, "128"},
    };
}

// A standard packet as an editor writes it, with `odd` bytes in two attributes and in
// the text of three array items.
std::string foreignPacket(const std::string& odd) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Image editor 1.0\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           " <rdf:Description rdf:about=\"\"\n"
           "  xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "  xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
           "  xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "  photoshop:Credit=\"Caf" + odd + "\"\n"
           "  xmp:Label=\"" + odd + "Blue" + odd + "\"\n"
           "  xmp:Rating=\"4\">\n"
           "  <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour " + odd + "at dusk</rdf:li></rdf:Alt></dc:title>\n"
           "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Boats" + odd + "</rdf:li></rdf:Alt></dc:description>\n"
           "  <dc:subject><rdf:Bag><rdf:li>sea</rdf:li><rdf:li>" + odd + "</rdf:li></rdf:Bag></dc:subject>\n"
           " </rdf:Description>\n"
           "</rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

const Property kForeign[] = {
    {kPhotoshop, "Credit"}, {kXmp, "Label"},       {kXmp, "Rating"},     {kDc, "title[1]"},
    {kDc, "description[1]"}, {kDc, "subject[1]"}, {kDc, "subject[2]"},
};

// Photos whose standard packet holds a cp1252 byte, DEL, a C0 control byte, or all of
// them: after each rewrite every property is there with the value the toolkit reads
// from the photo as it came, beside what the rewrite stored.
TEST_F(ForeignXmpTest, ForeignPropertiesSurviveEveryRewrite) {
    const struct {
        const char* name;
        std::string odd;
    } cases[] = {
        {"a cp1252 byte", "\xE9"},
        {"curly quotes and the euro sign of cp1252", "\x93\x80\x94"},
        {"DEL", "\x7F"},
        {"a C0 control byte", "\x01"},
        {"all three", "\xE9\x7F\x1B\x93"},
    };
    const Bytes base = JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(800).bytes();
    TempDir dir;
    const std::string path = dir.file("IMG_F.jpg");
    for (const auto& c : cases) {
        const std::string packet = foreignPacket(c.odd);
        std::vector<std::string> want;
        for (const Property& p : kForeign) {
            want.push_back(toolkitRead(packet, p));
            ASSERT_NE(want.back(), kAbsent) << c.name << ": " << p.path;
        }
        for (const Rewrite& rewrite : rewrites()) {
            SCOPED_TRACE(std::string(c.name) + ", " + rewrite.name);
            vt::writeFile(path, vt::packPhoto(base, packet, "", {}));
            rewrite.run(path);
            const std::string after = vt::standardPacket(vt::readFile(path));
            EXPECT_EQ(toolkitRead(after, rewrite.written), rewrite.value);
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_EQ(toolkitRead(after, kForeign[i]), want[i]) << kForeign[i].path;
            BufferManager::releaseAll();
        }
    }
}

// A photo the library captured, where another app added one property with a cp1252
// byte: every reader returns what the capture stored, and a rewrite keeps the GUID note
// (without it, other readers ignore the extended packet) and the added property.
TEST_F(ForeignXmpTest, AForeignByteInACapturedPhotoChangesNoRead) {
    vt::CaptureInputs in = vt::captureInputs(JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(800).bytes());
    const Bytes captured = vt::capturePhoto(in, true);
    const std::string standard = withAttributes(vt::standardPacket(captured),
                                                "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                                                "photoshop:Credit=\"Caf\xE9\"");
    TempDir dir;
    const std::string path = dir.file("IMG_C.jpg");
    vt::writeFile(path, withPackets(captured, standard));
    vt::expectCaptureReads(path, in, true);

    Bytes mask = vt::pattern(32, 1);
    SegmentMaskInfo info;
    info.maskBuffer = vt::view(mask);
    Vistrel().writeSegmentMaskInfo(path, info);
    const Bytes after = vt::readFile(path);
    const std::string packet = vt::standardPacket(after);
    EXPECT_EQ(toolkitRead(packet, {kPhotoshop, "Credit"}), "Caf\xC3\xA9");
    const std::vector<vt::ExtendedPart> parts = vt::extendedParts(after);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(toolkitRead(packet, {ns::XMP_NOTE, ns::HAS_EXTENDED_XMP}), parts[0].guid);
    std::unique_ptr<GoogleStereoInfo> google(Vistrel().readGoogleStereoInfo(path));
    ASSERT_NE(google, nullptr);
    EXPECT_EQ(vt::copy(google->clearImage), in.clear);
    EXPECT_FALSE(google->depthMap.isEmpty());
}

// A captured photo with 64 KB of cp1252 and control bytes in its standard packet and
// 1 MB of them in its extended packet: the five readers return within a few seconds
// (the toolkit alone would take many minutes to mend these bytes), and read what the
// capture stored and what the toolkit reads of the added values.
TEST_F(ForeignXmpTest, PacketsFullOfBytesToMendReadSoon) {
    // A unit that mends on its own: it starts and ends with bytes that neither start nor
    // continue a sequence of the neighbouring unit.
    const std::string unit = "\x80\x01\xE9x\x93\x7F\x9D\x1F\xC3(&#x3;\x94";
    const std::string unitRead = toolkitRead(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:VtNoise=\"urn:vistrel-test:noise/\" VtNoise:V=\"" + unit +
            "\"/></rdf:RDF></x:xmpmeta>",
        {kNoise, "V"});
    ASSERT_NE(unitRead, kAbsent);

    vt::CaptureInputs in = vt::captureInputs(JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(800).bytes());
    const Bytes captured = vt::capturePhoto(in, true);
    const std::string capturedStandard = vt::standardPacket(captured);
    const size_t standardUnits = (65000 - capturedStandard.size() - 100) / unit.size();
    const size_t extendedUnits = 1000000 / unit.size();
    std::string standardNoise, extendedNoise;
    for (size_t i = 0; i < standardUnits; ++i) standardNoise += unit;
    for (size_t i = 0; i < extendedUnits; ++i) extendedNoise += unit;
    const std::string standard =
        withAttributes(capturedStandard, "xmlns:VtNoise=\"urn:vistrel-test:noise/\" VtNoise:S=\"" + standardNoise + "\"");
    const std::string extended = withAttributes(extendedPacket(captured), "xmlns:VtNoise=\"urn:vistrel-test:noise/\" "
                                                                          "VtNoise:E=\"" + extendedNoise + "\"");
    ASSERT_GT(standard.size(), 64000u);
    ASSERT_GT(extended.size(), 1000000u);
    TempDir dir;
    const std::string path = dir.file("IMG_N.jpg");
    vt::writeFile(path, withPackets(captured, standard, &extended));

    ASSERT_EQ(vt::inChildWithin(20, [&path] { return vt::readRecords(path).complete(); }), "exit 0");
    vt::expectCaptureReads(path, in, true);
    std::string read;
    XmpMeta(vt::view(standard)).getPropertyString(kNoise, "S", &read);
    EXPECT_EQ(read.size(), unitRead.size() * standardUnits);
    EXPECT_EQ(read.substr(0, unitRead.size() * 2), unitRead + unitRead);
    XmpMeta(vt::view(extended)).getPropertyString(kNoise, "E", &read);
    EXPECT_EQ(read.size(), unitRead.size() * extendedUnits);
    EXPECT_EQ(read.substr(read.size() - unitRead.size()), unitRead);
}

// An edited photo's extended packet with a bag of 50,000 document ancestors keeps every
// item through a depth rewrite, which stores its depth map into that packet.
TEST_F(ForeignXmpTest, ALargeBagSurvivesADepthRewrite) {
    constexpr int kItems = 50000;
    auto item = [](int i) { return "xmp.did:" + std::to_string(1000000 + i) + "f0e1d2c3b4a5968778695a4b3c2d1e0f"; };
    std::string extended =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">"
        "<photoshop:DocumentAncestors><rdf:Bag>";
    for (int i = 1; i <= kItems; ++i) extended += "<rdf:li>" + item(i) + "</rdf:li>";
    extended += "</rdf:Bag></photoshop:DocumentAncestors></rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string standard = foreignPacket("");
    TempDir dir;
    const std::string path = dir.file("IMG_B.jpg");
    vt::writeFile(path, vt::packPhoto(JpegBuilder::plain(), standard, extended, {}));

    rewrites()[0].run(path);
    const Bytes after = vt::readFile(path);
    const std::string packet = extendedPacket(after);
    XmpMeta meta(vt::view(packet));
    int kept = 0;
    std::string value;
    for (int i = 1; i <= kItems; ++i) kept += meta.getArrayItem(kPhotoshop, "DocumentAncestors", i, &value) && value == item(i);
    EXPECT_EQ(kept, kItems);
    EXPECT_FALSE(meta.getArrayItem(kPhotoshop, "DocumentAncestors", kItems + 1, &value));
    const Bytes depthMap = vt::pattern(16 * 12, 3);  // the depth map of photoRewrites()
    EXPECT_EQ(vt::xmpProperty(packet, ns::GDEPTH, "Data"), Base64::encode(depthMap.data(), depthMap.size()));
    EXPECT_EQ(toolkitRead(vt::standardPacket(after), {kXmp, "Rating"}), "4");
}

// Packets the library does not read, though the toolkit might: nested too deep, too
// many siblings or namespaces, a document type, UTF-16. A rewrite that would write such
// a packet anew (from nothing, since it read nothing) leaves the photo as it was and
// says why; reads still return what the photo holds elsewhere.
TEST_F(ForeignXmpTest, ARewriteNeverDropsAPacketTheLibraryDoesNotRead) {
    const std::string head =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\"";
    const std::string tail = "</rdf:Description></rdf:RDF></x:xmpmeta>";
    std::string deep = head + ">";
    for (int i = 0; i < 300; ++i) deep += "<xmp:S rdf:parseType=\"Resource\">";
    for (int i = 0; i < 300; ++i) deep += "</xmp:S>";
    deep += tail;
    std::string namespaces = head;
    for (int i = 0; i < 1100; ++i) namespaces += " xmlns:n" + std::to_string(i) + "=\"urn:n" + std::to_string(i) + "\"";
    namespaces += "/></rdf:RDF></x:xmpmeta>";
    const std::string declared = "<!DOCTYPE x:xmpmeta>" + head + "/></rdf:RDF></x:xmpmeta>";
    std::string utf16 = "\xFF\xFE";
    for (char c : head + "/></rdf:RDF></x:xmpmeta>") {
        utf16 += c;
        utf16 += '\0';
    }
    std::string siblings = head + ">";
    for (int i = 0; i < 9000; ++i) siblings += "<xmp:P" + std::to_string(i) + ">v</xmp:P" + std::to_string(i) + ">";
    siblings += tail;
    const struct {
        const char* name;
        std::string standard;
        std::string extended;
        const char* reason;
    } cases[] = {
        {"nested too deep", deep, "", "elements nested deeper than 256 levels"},
        {"too many namespaces", namespaces, "", "more than 1024 namespaces"},
        {"a document type", declared, "", "a document type declaration"},
        {"UTF-16", utf16, "", "not UTF-8 text"},
        {"an extended packet with too many siblings", foreignPacket(""), siblings,
         "more than 8192 properties of one parent"},
    };
    Bytes jps = vt::pattern(3000, 9);
    const Bytes base = JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(800).bytes();
    TempDir dir;
    const std::string path = dir.file("IMG_R.jpg");
    for (const auto& c : cases) {
        const bool extended = !c.extended.empty();
        const Bytes photo = vt::packPhoto(base, c.standard, c.extended, {{"JPSDATA", jps}});
        for (const Rewrite& rewrite : rewrites()) {
            SCOPED_TRACE(std::string(c.name) + ", " + rewrite.name);
            vt::writeFile(path, photo);
            LogCapture log;
            rewrite.run(path);
            const Bytes after = vt::readFile(path);
            // Only the depth rewrite writes the extended packet; the others keep its parts.
            if (!extended || rewrite.name == std::string("writeStereoDepthInfo")) {
                EXPECT_EQ(after, photo);
                EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/PhotoRewriter",
                                         std::string("<") + rewrite.name + "> the photo's " +
                                             (extended ? "extended" : "standard") + " XMP packet is not read (" +
                                             c.reason + "), the photo is left as it was"));
            } else {
                EXPECT_EQ(extendedPacket(after), c.extended);
                EXPECT_EQ(toolkitRead(vt::standardPacket(after), rewrite.written), rewrite.value);
            }
            vt::writeFile(path, photo);
            std::unique_ptr<StereoBufferInfo> buffers(Vistrel().readStereoBufferInfo(path));
            ASSERT_NE(buffers, nullptr);
            EXPECT_EQ(vt::copy(buffers->jpsBuffer), jps);
            BufferManager::releaseAll();
        }
    }
}

}  // namespace
