// Photos whose XMP other software wrote in forms a gallery meets, run through the three
// rewrites and compared with what exiftool reads:
// - packets the toolkit refuses (a bare '&', a property given twice, an overlong UTF-8
//   form, a BOM after the packet header), in the standard and in the extended packet: a
//   rewrite that would replace such a packet leaves the photo byte for byte as it was;
// - several standard segments: they read as one model, a later segment winning, and a
//   rewrite writes one segment that holds them all, unless one of them cannot be read;
// - xmpNote:HasExtendedXMP as an element with its own declaration, with a stale extended
//   packet of another GUID first: the named packet is the one read and kept;
// - the segment namespace written with a character reference in the extended packet:
//   its properties read, and a rewrite that stores them removes that copy.
// After every rewrite each foreign property is as exiftool read it before, and the
// library's own records read back.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BufferManager.h"
#include "JpegBuilder.h"
#include "Namespaces.h"
#include "PhotoFixtures.h"
#include "Tools.h"
#include "Vistrel.h"
#include "pack/PackUtils.h"
#include "util/Base64.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

const char kAbsent[] = "<absent>";

// exiftool's groups of the library's own schemas (and of the toolkit's name): what is
// not in them is foreign.
bool ownGroup(const std::string& key) {
    for (const char* group : {"XMP-CRefocus:", "XMP-CSegment:", "XMP-GDepth:", "XMP-GImage:", "XMP-GFocus:",
                              "XMP-xmpNote:", "XMP-FD:", "XMP-FOC:", "XMP-x:"})
        if (key.compare(0, strlen(group), group) == 0) return true;
    return false;
}

// The XMP tags exiftool reads from each file, by file: one call for all of them. Each tag
// is its line of exiftool's JSON output (group-qualified name and value).
std::map<std::string, std::map<std::string, std::string>> exiftoolTags(const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {"exiftool", "-j", "-G1", "-XMP:All"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const std::string out = vt::runTool(argv).out;
    std::map<std::string, std::map<std::string, std::string>> tags;
    std::map<std::string, std::string>* file = nullptr;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == ',') line.pop_back();
        const std::string source = "  \"SourceFile\": \"";
        if (line.compare(0, source.size(), source) == 0) {
            file = &tags[line.substr(source.size(), line.size() - source.size() - 1)];
        } else if (file != nullptr && line.compare(0, 3, "  \"") == 0) {
            const size_t colon = line.find("\": ");
            if (colon != std::string::npos) (*file)[line.substr(3, colon - 3)] = line.substr(colon + 3);
        }
    }
    return tags;
}

// The description of a packet: the foreign schemas declared, `attributes` and `elements`.
std::string packet(const std::string& attributes, const std::string& elements, const std::string& header = "") {
    return header +
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Image editor 2.1\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           " <rdf:Description rdf:about=\"\"\n"
           "  xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "  xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "  xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
           "  xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"\n"
           "  " + attributes + ">\n" + elements +
           " </rdf:Description>\n"
           "</rdf:RDF>\n"
           "</x:xmpmeta>" +
           (header.empty() ? "" : "\n<?xpacket end=\"w\"?>");
}

const char kWrapper[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";

// The elements of an editor's packet: a title in three languages, creator, subject,
// rights and the creator's contact, with `odd` in the title's default text.
std::string editorElements(const std::string& odd = "") {
    return "  <dc:title><rdf:Alt>\n"
           "   <rdf:li xml:lang=\"x-default\">Harbour at dusk" + odd + "</rdf:li>\n"
           "   <rdf:li xml:lang=\"de-DE\">Hafen in der D\xC3\xA4mmerung</rdf:li>\n"
           "   <rdf:li xml:lang=\"fr-FR\">Port au cr\xC3\xA9puscule</rdf:li>\n"
           "  </rdf:Alt></dc:title>\n"
           "  <dc:creator><rdf:Seq><rdf:li>Kari Nordmann</rdf:li></rdf:Seq></dc:creator>\n"
           "  <dc:subject><rdf:Bag><rdf:li>sea</rdf:li><rdf:li>boats</rdf:li></rdf:Bag></dc:subject>\n"
           "  <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">CC BY 4.0</rdf:li></rdf:Alt></dc:rights>\n"
           "  <Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\">\n"
           "   <Iptc4xmpCore:CiEmailWork>kari@example.com</Iptc4xmpCore:CiEmailWork>\n"
           "   <Iptc4xmpCore:CiUrlWork>https://example.com/kari</Iptc4xmpCore:CiUrlWork>\n"
           "   <Iptc4xmpCore:CiAdrCity>Bergen</Iptc4xmpCore:CiAdrCity>\n"
           "  </Iptc4xmpCore:CreatorContactInfo>\n";
}

// An editor's packet of 13 foreign tags, with `odd` in a value, or `twice` given again.
std::string editorPacket(const std::string& odd = "", const std::string& twice = "", const std::string& header = "") {
    return packet("xmp:Rating=\"3\" xmp:Label=\"Harbour\" photoshop:City=\"Bergen\" photoshop:Credit=\"Studio" + odd +
                      "\"",
                  editorElements(odd) + twice, header);
}

// The packets the toolkit refuses, each with the log's reason.
struct Refused {
    const char* name;
    std::string text;
    const char* reason;
};
std::vector<Refused> refusedPackets() {
    return {
        {"a bare '&'", editorPacket(" & Sons"), "toolkit error 201: XML parsing failure"},
        {"a property given twice", editorPacket("", "  <photoshop:City>Oslo</photoshop:City>\n"),
         "toolkit error 203: Invalid XMP"},
        {"an overlong UTF-8 form", editorPacket("\xC0\x80"), "bytes that are not XML text"},
        {"a BOM after the packet header", editorPacket("", "", std::string(kWrapper) + "\xEF\xBB\xBF"),
         "toolkit error 201: XML parsing failure"},
    };
}

// A stored extended packet: its parts under `guid` (by default its MD5).
void addExtended(JpegBuilder& b, const std::string& text, std::string guid = "") {
    if (guid.empty()) guid = PackUtils::getMD5(vt::view(text));
    const uint32_t total = static_cast<uint32_t>(text.size());
    for (uint32_t at = 0; at < total; at += 65000) {
        const std::string data = text.substr(at, 65000);
        b.app1ExtendedXmp(guid, total, at, Bytes(data.begin(), data.end()));
    }
}

// SOI and Exif; then `between` adds the XMP segments; then the JPS payload and the image.
Bytes photo(const std::function<void(JpegBuilder&)>& between) {
    JpegBuilder b;
    b.soi().app1Exif();
    between(b);
    return b.app15(3000, "JPSDATA", 0, vt::pattern(3000, 9)).dqt().sof0().dht().sosAndScan(800).bytes();
}

// `photo` with a standard segment holding `packet` added after its last XMP segment.
Bytes withAppendedPacket(const Bytes& photo, const std::string& packet) {
    std::vector<vt::ParsedSegment> segments = vt::listSegments(photo);
    size_t last = 0;
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i].kind() == "XMP" || segments[i].kind() == "EXT") last = i;
    JpegBuilder b;
    b.soi();
    for (size_t i = 0; i < segments.size() && segments[i].marker != vt::kSos; ++i) {
        b.segment(segments[i].marker, segments[i].payload);
        if (i == last) b.app1Xmp(packet);
    }
    return b.raw(vt::imageData(photo)).bytes();
}

std::string b64(const Bytes& bytes) { return Base64::encode(bytes.data(), bytes.size()); }

int standardSegments(const Bytes& jpeg) {
    int n = 0;
    for (const vt::ParsedSegment& s : vt::listSegments(jpeg)) n += s.kind() == "XMP";
    return n;
}

// The extended packet of a file, its parts of the first GUID joined at their offsets.
std::string firstExtendedPacket(const Bytes& jpeg) {
    std::string text;
    const std::vector<vt::ExtendedPart> parts = vt::extendedParts(jpeg);
    for (const vt::ExtendedPart& part : parts) {
        if (part.guid != parts[0].guid) continue;
        if (text.size() < part.offset + part.data.size()) text.resize(part.offset + part.data.size());
        std::copy(part.data.begin(), part.data.end(), text.begin() + part.offset);
    }
    return text;
}

// One photo of the table.
struct Layout {
    std::string name;
    Bytes photo;
    // The rewrites that must leave the photo byte for byte as it was (by name), and why:
    // the packet not read ("standard" or "extended") and the reason they log, or no
    // packet when the photo cannot be packed.
    std::vector<std::string> unchangedBy;
    std::string which;
    std::string reason;
    // Checks of the records read before any rewrite, and after `rewrite` (empty before).
    std::function<void(const std::string& rewrite, const vt::PhotoRecords&)> reads;
    // Checks of the rewritten file.
    std::function<void(const std::string& rewrite, const Bytes& after)> file;
    // How many foreign tags exiftool reads at least before the rewrites.
    int foreignTags = 13;
};

const std::vector<std::string> kAll = {"writeSegmentMaskInfo", "writeStereoDepthInfo", "writeRefocusImage"};

class XmpLayoutsTest : public vt::ArenaTest {
protected:
    void SetUp() override { VISTREL_REQUIRE_TOOL("exiftool"); }
    TempDir dir;
};

// What each rewrite stores reads back.
void expectStored(const std::string& rewrite, const vt::PhotoRecords& r) {
    if (rewrite == "writeSegmentMaskInfo") {
        EXPECT_EQ(r.segment->maskWidth, 8);
        EXPECT_EQ(r.segment->maskHeight, 4);
        EXPECT_EQ(vt::copy(r.segment->maskBuffer), vt::pattern(32, 1));
    } else if (rewrite == "writeStereoDepthInfo") {
        EXPECT_EQ(r.depth->metaBufferWidth, 32);
        EXPECT_EQ(vt::copy(r.depth->depthMap), vt::pattern(16 * 12, 3));
        EXPECT_EQ(vt::copy(r.depth->depthBuffer), vt::pattern(384, 2));
    } else if (rewrite == "writeRefocusImage") {
        EXPECT_EQ(r.config->jpsWidth, 128);
        EXPECT_EQ(r.config->dofLevel, 8);
        EXPECT_EQ(vt::copy(r.config->clearImage), vt::pattern(5000, 4));
    }
}

TEST_F(XmpLayoutsTest, EveryRewriteKeepsWhatExiftoolReads) {
    std::vector<Layout> layouts;
    const auto noFileChecks = [](const std::string&, const Bytes&) {};
    const Bytes jps = vt::pattern(3000, 9);
    const auto jpsReads = [jps](const std::string&, const vt::PhotoRecords& r) {
        EXPECT_EQ(vt::copy(r.buffers->jpsBuffer), jps);
    };

    // Refused packets: in the standard packet every rewrite leaves the photo as it was; in
    // the extended packet the depth rewrite does, and the others keep its parts.
    for (const Refused& refused : refusedPackets()) {
        layouts.push_back({std::string("standard packet with ") + refused.name,
                           photo([&](JpegBuilder& b) { b.app1Xmp(refused.text); }), kAll, "standard", refused.reason,
                           jpsReads, noFileChecks});
        const std::string guid = PackUtils::getMD5(vt::view(refused.text));
        const std::string standard =
            packet("xmp:Rating=\"5\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" + guid +
                       "\"",
                   "");
        const Bytes withExtended = photo([&](JpegBuilder& b) {
            b.app1Xmp(standard);
            addExtended(b, refused.text);
        });
        layouts.push_back({std::string("extended packet with ") + refused.name, withExtended,
                           {"writeStereoDepthInfo"}, "extended", refused.reason, jpsReads,
                           [withExtended](const std::string&, const Bytes& after) {
                               EXPECT_EQ(firstExtendedPacket(after), firstExtendedPacket(withExtended));
                           }});
    }

    // A packet without an element counts as none: it is replaced as before.
    for (const std::string& empty :
         {std::string(" \n\t \n"), kWrapper + std::string(2000, ' ') + "\n<?xpacket end=\"w\"?>"}) {
        layouts.push_back({"a standard packet of " + std::string(empty.size() < 10 ? "whitespace" : "padding"),
                           photo([&](JpegBuilder& b) { b.app1Xmp(empty); }), {}, "", "", jpsReads, noFileChecks});
        layouts.back().foreignTags = 0;
    }

    // Two standard segments: the first holds Rating and City, the second the rest, and a
    // Label that wins over the first one's.
    const std::string first = packet("xmp:Rating=\"4\" photoshop:City=\"Oslo\" xmp:Label=\"Old\"", "");
    const std::string second = packet("xmp:Label=\"Harbour\" photoshop:Credit=\"Studio\"", editorElements());
    const auto oneSegment = [](const std::string&, const Bytes& after) { EXPECT_EQ(standardSegments(after), 1); };
    layouts.push_back({"two standard segments, Rating and City in the first",
                       photo([&](JpegBuilder& b) { b.app1Xmp(first).app1Xmp(second); }), {}, "", "", jpsReads,
                       oneSegment});

    // Two segments whose model does not fit one segment: a rewrite cannot write it.
    const std::string label(34000, 'l'), instructions(34000, 'i');
    layouts.push_back({"two standard segments too large for one",
                       photo([&](JpegBuilder& b) {
                           b.app1Xmp(packet("xmp:Label=\"" + label + "\"", ""))
                               .app1Xmp(packet("photoshop:Instructions=\"" + instructions + "\"", ""));
                       }),
                       kAll, "", "", jpsReads, noFileChecks});
    layouts.back().foreignTags = 2;

    // A photo the library captured, to which an editor appended its packet.
    vt::CaptureInputs in = vt::captureInputs(JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(800).bytes());
    const Bytes captured = vt::capturePhoto(in, false);
    ASSERT_FALSE(captured.empty());
    layouts.push_back({"an editor's packet appended to a captured photo", withAppendedPacket(captured, editorPacket()),
                       {}, "", "",
                       [&in](const std::string& rewrite, const vt::PhotoRecords& r) {
                           // The capture's record, where the rewrite stored nothing over it.
                           if (rewrite != "writeRefocusImage") {
                               EXPECT_EQ(r.config->jpsWidth, 128);
                               EXPECT_EQ(r.config->dofLevel, 8);
                               EXPECT_EQ(r.config->faceCount, 3);
                               EXPECT_EQ((*r.config->fdInfoArray)[1]->faceBottom, 12);
                           }
                           if (rewrite != "writeStereoDepthInfo") {
                               EXPECT_EQ(r.depth->metaBufferHeight, 24);
                           }
                           EXPECT_EQ(vt::copy(r.buffers->jpsBuffer), in.jps);
                       },
                       oneSegment});

    // A first segment the library does not read (nested too deep), then a readable one.
    std::string deep = "<xmp:S rdf:parseType=\"Resource\">";
    for (int i = 0; i < 300; ++i) deep += "<xmp:S rdf:parseType=\"Resource\">";
    for (int i = 0; i <= 300; ++i) deep += "</xmp:S>";
    layouts.push_back({"a first segment nested 300 levels deep",
                       photo([&](JpegBuilder& b) { b.app1Xmp(packet("xmp:Rating=\"4\"", deep)).app1Xmp(editorPacket()); }),
                       kAll, "standard", "segment 1 of 2: elements nested deeper than 256 levels",
                       [jps](const std::string&, const vt::PhotoRecords& r) {
                           EXPECT_EQ(vt::copy(r.buffers->jpsBuffer), jps);
                       },
                       noFileChecks});

    // xmpNote:HasExtendedXMP as an element declaring its own namespace; a stale extended
    // packet of another GUID comes first. The named packet holds a depth map of 160 KB of
    // base64 and a foreign property.
    const Bytes map = vt::pattern(120000, 21), staleMap = vt::pattern(900, 22);
    const std::string named = packet("xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" GDepth:Data=\"" +
                                         b64(map) + "\" photoshop:Instructions=\"Keep me\"",
                                     "");
    const std::string stale = packet("xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" GDepth:Data=\"" +
                                         b64(staleMap) + "\" photoshop:Instructions=\"Stale\"",
                                     "");
    const std::string namedGuid = PackUtils::getMD5(vt::view(named));
    const std::string noteElement =
        "  <xn:HasExtendedXMP xmlns:xn=\"http://ns.adobe.com/xmp/note/\">" + namedGuid + "</xn:HasExtendedXMP>\n";
    layouts.push_back({"HasExtendedXMP as an element with its own declaration, a stale packet first",
                       photo([&](JpegBuilder& b) {
                           b.app1Xmp(packet("xmp:Rating=\"2\"", noteElement));
                           addExtended(b, stale);
                           addExtended(b, named);
                       }),
                       {}, "", "",
                       [map](const std::string& rewrite, const vt::PhotoRecords& r) {
                           if (rewrite != "writeStereoDepthInfo") {
                               EXPECT_EQ(vt::copy(r.depth->depthMap), map);
                               EXPECT_EQ(vt::copy(r.google->depthMap), map);
                           }
                       },
                       noFileChecks});
    layouts.back().foreignTags = 2;

    // The segment namespace in the extended packet through a decimal and through a
    // three-digit hexadecimal reference; the properties are there only.
    for (const char* uri : {"http://ns.corvexa.com/s&#101;gment/", "http://ns.corvexa.com/&#x073;egment/"}) {
        const std::string extended =
            packet(std::string("xmlns:CSegment=\"") + uri +
                       "\" CSegment:SegmentMaskWidth=\"640\" CSegment:SegmentMaskHeight=\"480\" CSegment:SegmentX=\"7\"",
                   "");
        const std::string standard = packet(
            "xmp:Rating=\"5\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" +
                PackUtils::getMD5(vt::view(extended)) + "\"",
            "");
        layouts.push_back({std::string("the segment namespace written as ") + uri,
                           photo([&](JpegBuilder& b) {
                               b.app1Xmp(standard);
                               addExtended(b, extended);
                           }),
                           {}, "", "",
                           [](const std::string& rewrite, const vt::PhotoRecords& r) {
                               if (rewrite == "writeSegmentMaskInfo") {
                                   EXPECT_EQ(r.segment->segmentX, 0);  // the rewrite's record
                               } else {
                                   EXPECT_EQ(r.segment->maskWidth, 640);
                                   EXPECT_EQ(r.segment->maskHeight, 480);
                                   EXPECT_EQ(r.segment->segmentX, 7);
                               }
                           },
                           [](const std::string& rewrite, const Bytes& after) {
                               // The stored properties leave the extended packet.
                               if (rewrite == "writeSegmentMaskInfo") {
                                   EXPECT_EQ(vt::xmpProperty(firstExtendedPacket(after), ns::SEGMENT, "SegmentX"),
                                             kAbsent);
                               }
                           }});
        layouts.back().foreignTags = 1;
    }

    const std::vector<vt::PhotoRewrite> rewrites = vt::photoRewrites(JpegBuilder::plain(300));
    std::vector<std::string> paths;
    for (size_t i = 0; i < layouts.size(); ++i) {
        const Layout& layout = layouts[i];
        SCOPED_TRACE(layout.name);
        const std::string before = dir.file("L" + std::to_string(i) + ".jpg");
        vt::writeFile(before, layout.photo);
        paths.push_back(before);
        {
            SCOPED_TRACE("before any rewrite");
            const vt::PhotoRecords records = vt::readRecords(before);
            ASSERT_TRUE(records.complete());
            layout.reads("", records);
        }
        for (const vt::PhotoRewrite& rewrite : rewrites) {
            SCOPED_TRACE(rewrite.name);
            const std::string path = dir.file("L" + std::to_string(i) + "-" + rewrite.name + ".jpg");
            paths.push_back(path);
            vt::writeFile(path, layout.photo);
            hostplatform::testing::LogCapture log;
            rewrite.run(path);
            const Bytes after = vt::readFile(path);
            const bool unchanged = std::find(layout.unchangedBy.begin(), layout.unchangedBy.end(),
                                             std::string(rewrite.name)) != layout.unchangedBy.end();
            if (unchanged) {
                EXPECT_EQ(after, layout.photo);
                if (layout.which.empty()) {
                    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/JpgPacker",
                                             "<pack> cannot pack, the photo is left as it was"));
                } else {
                    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/PhotoRewriter",
                                             std::string("<") + rewrite.name + "> the photo's " + layout.which +
                                                 " XMP packet is not read (" + layout.reason +
                                                 "), the photo is left as it was"));
                }
            } else {
                EXPECT_NE(after, layout.photo);
                layout.file(rewrite.name, after);
            }
            const vt::PhotoRecords records = vt::readRecords(path);
            ASSERT_TRUE(records.complete());
            if (!unchanged) expectStored(rewrite.name, records);
            layout.reads(rewrite.name, records);
            BufferManager::releaseAll();
        }
    }

    // Every foreign tag exiftool read before each rewrite, it reads after it.
    const auto tags = exiftoolTags(paths);
    for (size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(layouts[i].name);
        const auto before = tags.find(dir.file("L" + std::to_string(i) + ".jpg"));
        ASSERT_NE(before, tags.end());
        int foreign = 0;
        for (const auto& tag : before->second) foreign += !ownGroup(tag.first);
        EXPECT_GE(foreign, layouts[i].foreignTags);
        for (const vt::PhotoRewrite& rewrite : rewrites) {
            SCOPED_TRACE(rewrite.name);
            const auto after = tags.find(dir.file("L" + std::to_string(i) + "-" + rewrite.name + ".jpg"));
            ASSERT_NE(after, tags.end());
            for (const auto& tag : before->second) {
                if (ownGroup(tag.first)) continue;
                const auto found = after->second.find(tag.first);
                EXPECT_EQ(found == after->second.end() ? std::string(kAbsent) : found->second, tag.second) << tag.first;
            }
        }
    }
}

}  // namespace
