// The standard and the extended XMP packet of a photo are one model: other writers put
// a property into whichever packet it fits. A reader that does not find a property in
// the packet the library keeps it in reads it from the other one, and a rewrite that
// stores a property in one packet removes the copy the other still holds. A photo
// without such copies keeps its extended packet as it is.
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "PhotoFixtures.h"
#include "Vistrel.h"
#include "meta/XmpMeta.h"
#include "meta/XmpMetaOperator.h"
#include "pack/PackUtils.h"
#include "util/Base64.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

constexpr const char kAbsent[] = "<absent>";
constexpr const char kForeign[] = "http://ns.example.com/foreign/";
// The face and focus fields' namespaces: URIs equal to their prefixes.
constexpr const char kFd[] = "FD";
constexpr const char kFoc[] = "FOC";

// A packet with simple properties and struct fields, made through the toolkit wrapper.
class Packet {
public:
    Packet& set(const char* nameSpace, const char* prefix, const std::string& name, const std::string& value) {
        meta.registerNamespace(nameSpace, prefix);
        meta.setPropertyString(nameSpace, name, value);
        return *this;
    }
    Packet& base64(const char* nameSpace, const char* prefix, const std::string& name, const Bytes& bytes) {
        return set(nameSpace, prefix, name, Base64::encode(bytes.data(), bytes.size()));
    }
    // A refocus struct field in the namespace `fieldNameSpace` (also its prefix).
    Packet& field(const std::string& structName, const char* fieldNameSpace, const std::string& fieldName,
                  const std::string& value) {
        meta.registerNamespace(ns::REFOCUS, "CRefocus");
        meta.registerNamespace(fieldNameSpace, fieldNameSpace);
        meta.setStructField(ns::REFOCUS, structName, fieldNameSpace, fieldName, value);
        return *this;
    }
    std::string text() const {
        std::string out;
        meta.serialize(&out);
        return out;
    }

private:
    XmpMeta meta{StereoBuffer{}};
};

std::string textOf(const StereoBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

std::string b64(const Bytes& bytes) { return Base64::encode(bytes.data(), bytes.size()); }

// The extended packet of a file, its parts joined at their offsets.
std::string extendedPacket(const Bytes& jpeg) {
    std::string text;
    for (const vt::ExtendedPart& part : vt::extendedParts(jpeg)) {
        if (text.size() < part.offset + part.data.size()) text.resize(part.offset + part.data.size());
        std::copy(part.data.begin(), part.data.end(), text.begin() + part.offset);
    }
    return text;
}

std::string field(const std::string& packet, const std::string& structName, const char* fieldNameSpace,
                  const std::string& fieldName) {
    return vt::xmpField(packet, ns::REFOCUS, structName, fieldNameSpace, fieldNameSpace, fieldName);
}

// Refocus with the capture's configuration and a plain image, without a clear image or
// an LDC buffer, so that the photo's copies of those stay.
void refocus(const std::string& path) {
    StereoConfigInfo config;
    vt::fillCaptureConfig(config);
    Bytes replacement = vt::JpegBuilder::plain(500);
    StereoBuffer image = vt::view(replacement);
    Vistrel().writeRefocusImage(path, config, image);
}

class PacketModelTest : public vt::ArenaTest {
protected:
    TempDir dir;
    const std::string path = dir.file("IMG_M.jpg");
    Bytes clear = vt::pattern(3000, 1), ldc = vt::pattern(2000, 2), map = vt::pattern(1000, 3),
          other = vt::pattern(900, 4);
};

// A lookup parses the other packet only when its text may hold the property: it names
// the property and the namespace's URI, written as it is or through references the
// toolkit resolves (decimal ones, hexadecimal ones of three digits or more). It then
// finds what the toolkit reads there (a hexadecimal reference of two digits is a space
// to the toolkit, and the declaration another namespace). Storing the property removes
// the other packet's copy, and leaves a packet without one unchanged.
TEST_F(PacketModelTest, TheOtherPacketIsParsedOnlyWhenItMayHoldTheProperty) {
    const std::string dof = Packet().set(ns::REFOCUS, "CRefocus", "DOF", "8").text();
    const std::string host = "http://ns.corvexa.com";
    auto withHost = [&](const std::string& written) {
        std::string text = dof;
        return text.replace(text.find(host), host.size(), written);
    };
    const std::string referenced = withHost("http://&#x6E;s.corvexa.com");
    const struct Case {
        const char* name;
        std::string other;
        bool parsed;
    } cases[] = {
        {"no other packet", "", false},
        {"the name in another schema", Packet().set(kForeign, "Foreign", "DOF", "1").text(), false},
        {"the schema without the name", Packet().set(ns::REFOCUS, "CRefocus", "JpsWidth", "1").text(), false},
        {"the namespace through a two-digit hexadecimal reference", referenced, false},
        {"the namespace through a decimal reference", withHost("http://n&#115;.corvexa.com"), true},
        {"the namespace through a three-digit hexadecimal reference", withHost("http://&#x06E;s.corvexa.com"), true},
        {"the property", dof, true},
    };
    const std::string standard = Packet().set(ns::REFOCUS, "CRefocus", "JpsWidth", "128").text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string toolkitValue;
        XmpMeta(vt::view(c.other)).getPropertyString(ns::REFOCUS, "DOF", &toolkitValue);
        EXPECT_EQ(toolkitValue, c.parsed ? "8" : "");
        XmpMetaOperator own(vt::view(standard)), other(vt::view(c.other));
        own.pairWith(other);
        SimpleItem item;
        item.nameSpaceItem = {DEST_STANDARD_XMP, ns::REFOCUS, "CRefocus"};
        item.name = "DOF";
        SimpleItemList items = {&item};
        DataCollections collections;
        collections.simpleValues = &items;
        own.setData(&collections);
        hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
        own.read();
        const std::vector<std::string> sections = trace.begun();
        EXPECT_EQ(std::count(sections.begin(), sections.end(), "XmpMeta-ParseFromBuffer1"), c.parsed ? 2 : 1);
        EXPECT_EQ(item.value, toolkitValue);
        item.value = "3";
        own.write();
        EXPECT_EQ(other.modified(), c.parsed);
        std::unique_ptr<std::map<std::string, StereoBuffer>> packets(other.serialize());
        EXPECT_EQ(vt::xmpProperty(textOf(packets->at(XmpMetaOperator::NAME)), ns::REFOCUS, "DOF"), kAbsent);
        BufferManager::releaseAll();
    }
}

// Each reader takes a property from the other packet when its own packet lacks it, and
// from its own packet when both hold one.
TEST_F(PacketModelTest, ReadersFallBackToTheOtherPacket) {
    struct Case {
        const char* name;
        std::string standard, extended;
        std::map<std::string, Bytes> payloads;
        std::function<void(const vt::PhotoRecords&)> check;
    } cases[] = {
        {"numbers and fields in the extended packet",
         Packet().set(ns::REFOCUS, "CRefocus", "JpsWidth", "128").text(),
         Packet()
             .set(ns::REFOCUS, "CRefocus", "DOF", "8")
             .set(ns::REFOCUS, "CRefocus", "MetaBufferWidth", "32")
             .set(ns::SEGMENT, "CSegment", "SegmentX", "-7")
             .set(ns::GDEPTH, "GDepth", "Near", "1.5")
             .set(ns::GFOCUS, "GFocus", "FocalDistance", "23.5")
             .field("FDInfo0", kFd, "FaceLeft", "5")
             .field("FocusInfo", kFoc, "FocusTop", "6")
             .text(),
         {},
         [](const vt::PhotoRecords& r) {
             EXPECT_EQ(r.config->jpsWidth, 128);
             EXPECT_EQ(r.config->dofLevel, 8);
             EXPECT_EQ((*r.config->fdInfoArray)[0]->faceLeft, 5);
             EXPECT_EQ(r.config->focusInfo->focusTop, 6);
             EXPECT_EQ(r.depth->metaBufferWidth, 32);
             EXPECT_EQ(r.segment->segmentX, -7);
             EXPECT_EQ(r.google->depthNear, 1.5);
             EXPECT_EQ(r.google->focusFocalDistance, 23.5);
         }},
        {"images in the standard packet, no extended packet, no payloads",
         Packet()
             .base64(ns::GIMAGE, "GImage", "Data", clear)
             .base64(ns::REFOCUS, "CRefocus", "LDC", ldc)
             .base64(ns::GDEPTH, "GDepth", "Data", map)
             .text(),
         "",
         {},
         [&](const vt::PhotoRecords& r) {
             EXPECT_EQ(vt::copy(r.config->clearImage), clear);
             EXPECT_EQ(vt::copy(r.config->ldcBuffer), ldc);
             EXPECT_EQ(vt::copy(r.google->clearImage), clear);
             EXPECT_EQ(vt::copy(r.google->depthMap), map);
             EXPECT_EQ(vt::copy(r.depth->depthMap), map);
         }},
        {"a copy in each packet: the usual packet's, and the payload before both",
         Packet()
             .set(ns::REFOCUS, "CRefocus", "DOF", "3")
             .base64(ns::GIMAGE, "GImage", "Data", other)
             .base64(ns::GDEPTH, "GDepth", "Data", other)
             .base64(ns::REFOCUS, "CRefocus", "LDC", other)
             .text(),
         Packet()
             .set(ns::REFOCUS, "CRefocus", "DOF", "9")
             .base64(ns::GIMAGE, "GImage", "Data", clear)
             .base64(ns::GDEPTH, "GDepth", "Data", map)
             .text(),
         {{"LDCDATA", ldc}},
         [&](const vt::PhotoRecords& r) {
             EXPECT_EQ(r.config->dofLevel, 3);
             EXPECT_EQ(vt::copy(r.config->clearImage), clear);
             EXPECT_EQ(vt::copy(r.config->ldcBuffer), ldc);
             EXPECT_EQ(vt::copy(r.google->clearImage), clear);
             EXPECT_EQ(vt::copy(r.google->depthMap), map);
             EXPECT_EQ(vt::copy(r.depth->depthMap), map);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vt::writeFile(path, vt::packPhoto(vt::JpegBuilder::plain(), c.standard, c.extended, c.payloads));
        const vt::PhotoRecords records = vt::readRecords(path);
        ASSERT_TRUE(records.complete());
        c.check(records);
        BufferManager::releaseAll();
    }
}

// Each rewrite stores its properties in their usual packet and removes the stale copies
// from the other one (a struct left without fields goes too); what it does not store,
// and what belongs to other schemas, stays. The standard packet names the new extended
// packet, and the records read back the new values.
TEST_F(PacketModelTest, RewritesRemoveStaleCopiesFromTheOtherPacket) {
    const Bytes oldMap = vt::pattern(800, 5);
    struct Case {
        const char* name;
        std::string standard, extended;
        std::function<void()> rewrite;
        std::function<void(const std::string& standard, const std::string& extended, const vt::PhotoRecords&)> check;
    } cases[] = {
        {"depth: the map leaves the standard packet, the numbers the extended one",
         Packet()
             .base64(ns::GDEPTH, "GDepth", "Data", oldMap)
             .base64(ns::GIMAGE, "GImage", "Data", clear)
             .set(ns::GDEPTH, "GDepth", "Format", "RangeInverse")
             .text(),
         Packet()
             .set(ns::REFOCUS, "CRefocus", "MetaBufferWidth", "99")
             .set(kForeign, "Foreign", "Note", "keep")
             .text(),
         [&] {
             StereoDepthInfo depth;
             depth.metaBufferWidth = 32;
             depth.depthMap = vt::view(map);
             Vistrel().writeStereoDepthInfo(path, depth);
         },
         [&](const std::string& standard, const std::string& extended, const vt::PhotoRecords& r) {
             EXPECT_EQ(vt::xmpProperty(standard, ns::GDEPTH, "Data"), kAbsent);
             EXPECT_EQ(vt::xmpProperty(standard, ns::GIMAGE, "Data"), b64(clear));
             EXPECT_EQ(vt::xmpProperty(standard, ns::GDEPTH, "Format"), "RangeInverse");
             EXPECT_EQ(vt::xmpProperty(standard, ns::REFOCUS, "MetaBufferWidth"), "32");
             EXPECT_EQ(vt::xmpProperty(extended, ns::GDEPTH, "Data"), b64(map));
             EXPECT_EQ(vt::xmpProperty(extended, ns::REFOCUS, "MetaBufferWidth"), kAbsent);
             EXPECT_EQ(vt::xmpProperty(extended, kForeign, "Note"), "keep");
             EXPECT_EQ(r.depth->metaBufferWidth, 32);
             EXPECT_EQ(vt::copy(r.depth->depthMap), map);
             EXPECT_EQ(vt::copy(r.google->depthMap), map);
             EXPECT_EQ(vt::copy(r.google->clearImage), clear);
         }},
        {"refocus: numbers and fields leave the extended packet",
         Packet().set(ns::REFOCUS, "CRefocus", "JpsWidth", "1").text(),
         Packet()
             .set(ns::REFOCUS, "CRefocus", "DOF", "9")
             .field("FDInfo0", kFd, "FaceLeft", "7")
             .field("FDInfo0", kFd, "FaceTop", "7")
             .field("FDInfo0", kFd, "FaceRight", "7")
             .field("FDInfo0", kFd, "FaceBottom", "7")
             .field("FDInfo0", kFd, "FaceRip", "7")
             .field("FocusInfo", kFoc, "FocusLeft", "7")
             .field("FocusInfo", kFoc, "Extra", "keep")
             .base64(ns::GIMAGE, "GImage", "Data", clear)
             .text(),
         [&] { refocus(path); },
         [&](const std::string& standard, const std::string& extended, const vt::PhotoRecords& r) {
             EXPECT_EQ(vt::xmpProperty(standard, ns::REFOCUS, "DOF"), "8");
             EXPECT_EQ(field(standard, "FDInfo0", kFd, "FaceLeft"), "1");
             EXPECT_EQ(vt::xmpProperty(extended, ns::REFOCUS, "DOF"), kAbsent);
             EXPECT_EQ(extended.find("FDInfo0"), std::string::npos) << extended;  // no empty struct left
             EXPECT_EQ(field(extended, "FocusInfo", kFoc, "FocusLeft"), kAbsent);
             EXPECT_EQ(field(extended, "FocusInfo", kFoc, "Extra"), "keep");
             EXPECT_EQ(vt::xmpProperty(extended, ns::GIMAGE, "Data"), b64(clear));
             EXPECT_EQ(r.config->dofLevel, 8);
             EXPECT_EQ((*r.config->fdInfoArray)[0]->faceLeft, 1);
             EXPECT_EQ(r.config->focusInfo->focusLeft, 10);
             EXPECT_EQ(vt::copy(r.config->clearImage), clear);
         }},
        {"segment: the numbers leave the extended packet",
         "",
         Packet()
             .set(ns::SEGMENT, "CSegment", "SegmentX", "5")
             .base64(ns::GDEPTH, "GDepth", "Data", oldMap)
             .text(),
         [&] {
             SegmentMaskInfo segment;
             segment.segmentX = -7;
             Vistrel().writeSegmentMaskInfo(path, segment);
         },
         [&](const std::string& standard, const std::string& extended, const vt::PhotoRecords& r) {
             EXPECT_EQ(vt::xmpProperty(standard, ns::SEGMENT, "SegmentX"), "-7");
             EXPECT_EQ(vt::xmpProperty(extended, ns::SEGMENT, "SegmentX"), kAbsent);
             EXPECT_EQ(vt::xmpProperty(extended, ns::GDEPTH, "Data"), b64(oldMap));
             EXPECT_EQ(r.segment->segmentX, -7);
             EXPECT_EQ(vt::copy(r.depth->depthMap), oldMap);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vt::writeFile(path, vt::packPhoto(vt::JpegBuilder::plain(), c.standard, c.extended, {}));
        c.rewrite();
        const Bytes written = vt::readFile(path);
        const std::string standard = vt::standardPacket(written), extended = extendedPacket(written);
        ASSERT_FALSE(extended.empty());
        EXPECT_EQ(vt::xmpProperty(standard, ns::XMP_NOTE, ns::HAS_EXTENDED_XMP),
                  PackUtils::getMD5(vt::view(extended)));
        const vt::PhotoRecords records = vt::readRecords(path);
        ASSERT_TRUE(records.complete());
        c.check(standard, extended, records);
        BufferManager::releaseAll();
    }
}

// Without a stale copy, a rewrite that does not store into the extended packet keeps
// its parts byte for byte, other schemas' properties in it included.
TEST_F(PacketModelTest, RewritesWithoutStaleCopiesKeepTheExtendedParts) {
    const std::string extended = Packet()
                                     .base64(ns::GIMAGE, "GImage", "Data", clear)
                                     .base64(ns::GDEPTH, "GDepth", "Data", map)
                                     .set(kForeign, "Foreign", "Note", "keep")
                                     .text();
    const std::string guid = PackUtils::getMD5(vt::view(extended));
    const std::string standard = Packet()
                                     .set(ns::REFOCUS, "CRefocus", "DOF", "8")
                                     .set(ns::SEGMENT, "CSegment", "SegmentX", "1")
                                     .set(ns::GDEPTH, "GDepth", "Format", "RangeInverse")
                                     .set(ns::XMP_NOTE, ns::XMP_NOTE_PREFIX, ns::HAS_EXTENDED_XMP, guid)
                                     .text();
    const std::vector<std::pair<const char*, std::function<void()>>> rewrites = {
        {"depth without a map",
         [&] {
             StereoDepthInfo depth;
             depth.touchCoordXLast = 3;
             Vistrel().writeStereoDepthInfo(path, depth);
         }},
        {"refocus",
         [&] { refocus(path); }},
        {"segment",
         [&] {
             SegmentMaskInfo segment;
             segment.segmentX = -7;
             Vistrel().writeSegmentMaskInfo(path, segment);
         }},
    };
    for (const auto& rewrite : rewrites) {
        SCOPED_TRACE(rewrite.first);
        const Bytes photo = vt::packPhoto(vt::JpegBuilder::plain(), standard, extended, {});
        vt::writeFile(path, photo);
        rewrite.second();
        const Bytes written = vt::readFile(path);
        ASSERT_NE(written, photo);
        const auto before = vt::extendedParts(photo), after = vt::extendedParts(written);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].guid, guid);
            EXPECT_EQ(after[i].offset, before[i].offset);
            EXPECT_EQ(after[i].data, before[i].data);
        }
        EXPECT_EQ(vt::xmpProperty(vt::standardPacket(written), ns::XMP_NOTE, ns::HAS_EXTENDED_XMP), guid);
        BufferManager::releaseAll();
    }
}

}  // namespace
