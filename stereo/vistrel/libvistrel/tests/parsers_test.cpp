// The parser framework (factory, read / write / serialize sequences, copy rules between
// items and fields, dumps) and the Google depth-map parser, down to a photo read through
// the accessor.
#include <android/log.h>
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <algorithm>
#include <cfloat>
#include <dirent.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "TempDir.h"
#include "TestingHooks.h"
#include "XmpProbe.h"
#include "Vistrel.h"
#include "meta/MetaOperatorFactory.h"
#include "meta/XmpMeta.h"
#include "pack/PackerManager.h"
#include "parser/GoogleStereoInfoParser.h"
#include "parser/ParserFactory.h"
#include "util/Base64.h"

using namespace stereo;
using hostplatform::testing::LogCapture;
using stereo::testing::Bytes;
using stereo::testing::TempDir;
using stereo::testing::packetWith;
namespace vt = stereo::testing;

namespace {

const char kGoogleTag[] = "Vistrel/GoogleStereoInfoParser";
const char kTestNs[] = "urn:vistrel-test:record/";


// The property's text in a packet; "<absent>" when it is not there.
std::string property(const StereoBuffer& packet, const char* nameSpace, const char* name) {
    XmpMeta meta(packet);
    std::string value;
    return meta.getPropertyString(nameSpace, name, &value) ? value : "<absent>";
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A record with one field of each kind the copy rules know, and its parser.
struct TestRecord {
    std::string debugDir;
    int32_t count = 0;
    double ratio = 0;
    float scale = 0;
    bool flag = false;
    std::string label;
    StereoBuffer blob;     // base64 in the extended packet
    StereoBuffer payload;  // customized payload "DEBUGBF" (a known tag)
    std::string toString() const { return "TestRecord:" + label; }
};

const SimpleBinding<TestRecord> kTestSimple[] = {
    {kTestNs, "VtRec", "Count", &TestRecord::count}, {kTestNs, "VtRec", "Ratio", &TestRecord::ratio},
    {kTestNs, "VtRec", "Scale", &TestRecord::scale}, {kTestNs, "VtRec", "Flag", &TestRecord::flag},
    {kTestNs, "VtRec", "Label", &TestRecord::label},
};
const BufferBinding<TestRecord> kTestBuffers[] = {{kTestNs, "VtRec", "Blob", &TestRecord::blob}};
const BufferBinding<TestRecord> kTestPayloads[] = {{"", "", "DEBUGBF", &TestRecord::payload}};

class TestRecordParser : public ParserCommon {
public:
    TestRecordParser(const StereoBuffer& standard, const StereoBuffer& extended, CustomizedBufMap* map,
                     TestRecord* record)
        : ParserCommon("Vistrel/TestRecordParser", "pTestRecord", CREATED_FROM_BUFFER), mRecord(record) {
        pListOfSimpleValue = makeSimpleItems(DEST_STANDARD_XMP, kTestSimple);
        pListOfBufferItem = makeBufferItems(DEST_EXTENDED_XMP, kTestBuffers);
        pListOfCustomDataItem = makeBufferItems(DEST_STANDARD_XMP, kTestPayloads);
        collection(STANDARD).simpleValues = pListOfSimpleValue;
        collection(EXTENDED).bufferItems = pListOfBufferItem;
        collection(CUSTOMIZED).custDataItems = pListOfCustomDataItem;
        setOperator(STANDARD, MetaOperatorFactory::getOperatorInstance(0, standard, nullptr));
        setOperator(EXTENDED, MetaOperatorFactory::getOperatorInstance(0, extended, nullptr));
        setOperator(CUSTOMIZED, MetaOperatorFactory::getOperatorInstance(1, INVALID_BUFFER, map));
    }

protected:
    bool hasRecord() const override { return mRecord != nullptr; }
    void readRecord() override {
        if (listReady(pListOfSimpleValue, "<readSimpleValue> pListOfSimpleValue is empty, cannot read"))
            readSimpleItems(*pListOfSimpleValue, kTestSimple, *mRecord);
        readBufferItems(*pListOfBufferItem, kTestBuffers, *mRecord);
        readBufferItems(*pListOfCustomDataItem, kTestPayloads, *mRecord);
    }
    void writeRecord() override {
        writeSimpleItems(*pListOfSimpleValue, kTestSimple, *mRecord);
        writeBufferItems(*pListOfBufferItem, kTestBuffers, *mRecord);
        writeBufferItems(*pListOfCustomDataItem, kTestPayloads, *mRecord);
    }
    void dumpValuesAndBuffers(const std::string& direction) override {
        dumpRecord(*mRecord, "TestRecord", direction, {{"blob", mRecord->blob}, {"payload", mRecord->payload}});
    }

private:
    TestRecord* mRecord;
};

using ParsersTest = vt::ArenaTest;

TEST_F(ParsersTest, FactoryMakesTheGoogleParserAndNothingOutsideItsTypes) {
    GoogleStereoInfo info;
    for (int type : {6, -1, 1000}) EXPECT_EQ(ParserFactory::getParserInstance(type, &info, {}, {}, nullptr), nullptr);
    std::unique_ptr<IParser> parser(ParserFactory::getParserInstance(ParserFactory::GOOGLE_STEREO_INFO, &info, {}, {},
                                                                     nullptr));
    auto* google = dynamic_cast<GoogleStereoInfoParser*>(parser.get());
    ASSERT_NE(google, nullptr);
    std::unique_ptr<SimpleItem> simple(google->getSimpleValueInstance());
    std::unique_ptr<BufferItem> buffer(google->getBufferItemInstance());
    EXPECT_EQ(simple->dest, DEST_STANDARD_XMP);
    EXPECT_TRUE(simple->name.empty() && simple->value.empty() && simple->nameSpaceItem.nameSpace.empty());
    EXPECT_EQ(buffer->dest, DEST_EXTENDED_XMP);
    EXPECT_EQ(buffer->nameSpaceItem.dest, DEST_EXTENDED_XMP);
    EXPECT_TRUE(buffer->value.isEmpty());
}

TEST_F(ParsersTest, CopyRulesBetweenTextAndFields) {
    struct Case {
        const char* name;
        std::string text;
        std::function<bool(const TestRecord&)> holds;
    } cases[] = {
        {"Count", "abc", [](const TestRecord& r) { return r.count == 0; }},
        {"Count", "12.5", [](const TestRecord& r) { return r.count == 12; }},
        {"Count", "-5", [](const TestRecord& r) { return r.count == -5; }},
        {"Count", "99999999999", [](const TestRecord& r) { return r.count == INT32_MAX; }},
        {"Count", "-99999999999", [](const TestRecord& r) { return r.count == INT32_MIN; }},
        {"Ratio", "12.5", [](const TestRecord& r) { return r.ratio == 12.5; }},
        {"Ratio", "abc", [](const TestRecord& r) { return r.ratio == 0; }},
        {"Ratio", "nan", [](const TestRecord& r) { return r.ratio == -1; }},
        {"Ratio", "1e999", [](const TestRecord& r) { return r.ratio == -1; }},
        {"Scale", "1e300", [](const TestRecord& r) { return r.scale == FLT_MAX; }},
        {"Scale", "-1.25", [](const TestRecord& r) { return r.scale == -1.25f; }},
        {"Flag", "2", [](const TestRecord& r) { return r.flag; }},
        {"Flag", "0", [](const TestRecord& r) { return !r.flag; }},
        {"Label", " text as is ", [](const TestRecord& r) { return r.label == " text as is "; }},
    };
    for (const Case& c : cases) {
        const std::string packet = packetWith({{kTestNs, "VtRec", c.name, c.text}});
        TestRecord record;
        TestRecordParser(vt::view(packet), {}, nullptr, &record).read();
        EXPECT_TRUE(c.holds(record)) << c.name << " = " << c.text;
    }
    // Writing: integers and booleans in decimal, floating point with 6 digits; an empty
    // string and empty buffers store nothing, so what the photo held stays.
    Bytes oldBlob = vt::pattern(30, 1), oldPayload = vt::pattern(40, 2);
    const std::string standard = packetWith({{kTestNs, "VtRec", "Label", "old"}});
    const std::string extended = packetWith({{kTestNs, "VtRec", "Blob", Base64::encode(oldBlob.data(), 30)}});
    CustomizedBufMap photo = {{"DEBUGBF", vt::view(oldPayload)}};
    TestRecord record;
    record.count = -12;
    record.ratio = 1234567.0;
    record.scale = 0.5f;
    record.flag = true;
    TestRecordParser parser(vt::view(standard), vt::view(extended), &photo, &record);
    parser.write();
    std::unique_ptr<SerializedInfo> out(parser.serialize());
    const StereoBuffer s = out->standardXmpBuf;
    EXPECT_EQ(property(s, kTestNs, "Count"), "-12");
    EXPECT_EQ(property(s, kTestNs, "Ratio"), "1.23457e+06");
    EXPECT_EQ(property(s, kTestNs, "Scale"), "0.5");
    EXPECT_EQ(property(s, kTestNs, "Flag"), "1");
    EXPECT_EQ(property(s, kTestNs, "Label"), "old");
    EXPECT_EQ(out->customizedBufMap, &photo);
    EXPECT_EQ(vt::copy(photo.at("DEBUGBF")), oldPayload);
    TestRecord back;
    TestRecordParser(out->standardXmpBuf, out->extendedXmpBuf, &photo, &back).read();
    EXPECT_EQ(vt::copy(back.blob), oldBlob);
    EXPECT_EQ(back.label, "old");
    EXPECT_EQ(back.scale, 0.5f);
}

// A parser of the framework in the depth slot of the factory, moving the test's record
// (the accessor's own record is not looked at): the accessor's rewrite and read
// sequences with its map handed back or made anew, checked by the sanitizers.
TestRecord* gSlotRecord = nullptr;
IParser* createTestRecordParser(void*, const StereoBuffer& standard, const StereoBuffer& extended,
                                CustomizedBufMap* map) {
    return new TestRecordParser(standard, extended, map, gSlotRecord);
}

TEST_F(ParsersTest, FrameworkParsersRewriteAndReadThroughTheAccessor) {
    vt::ScopedParserCreator slot(ParserFactory::STEREO_DEPTH_INFO, createTestRecordParser);
    TempDir dir;
    const std::string path = dir.file("IMG_4.jpg");
    vt::writeFile(path, vt::JpegBuilder::plain());
    Bytes blob = vt::pattern(100000, 1), first = vt::pattern(70000, 2), second = vt::pattern(500, 3);
    TestRecord written;
    written.count = 7;
    written.label = "first";
    written.blob = vt::view(blob);
    written.payload = vt::view(first);
    gSlotRecord = &written;
    StereoDepthInfo unused;
    Vistrel().writeStereoDepthInfo(path, unused);  // the photo had no APP15 payload
    const Bytes photo = vt::readFile(path);
    EXPECT_EQ(vt::customParts(photo).size(), 2u);
    EXPECT_EQ(vt::extendedParts(photo).size(), 3u);
    // The second rewrite works on the photo's map and replaces the payload in it.
    TestRecord again;
    again.payload = vt::view(second);
    gSlotRecord = &again;
    Vistrel().writeStereoDepthInfo(path, unused);
    TestRecord read;
    gSlotRecord = &read;
    std::unique_ptr<StereoDepthInfo> record(Vistrel().readStereoDepthInfo(path));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(read.count, 0);          // numbers are always written
    EXPECT_EQ(read.label, "first");    // an empty text is not
    EXPECT_EQ(vt::copy(read.blob), blob);
    EXPECT_EQ(vt::copy(read.payload), second);
    gSlotRecord = nullptr;
}

TEST_F(ParsersTest, ANullRecordStillParsesButIsNeitherFilledNorWritten) {
    Bytes image = vt::pattern(300, 5);
    const std::string extended = packetWith({{ns::GIMAGE, "GImage", "Data", Base64::encode(image.data(), 300)}});
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
    LogCapture log;
    GoogleStereoInfoParser parser(StereoBuffer{}, vt::view(extended), nullptr);
    parser.read();
    EXPECT_NE(std::find(trace.begun().begin(), trace.begun().end(), "XmpMeta-getPropertyBase64"), trace.begun().end());
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kGoogleTag, "<read> pGoogleStereoInfo is null!"));
    parser.write();
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kGoogleTag, "<write> pGoogleStereoInfo is null!"));
    std::unique_ptr<SerializedInfo> out(parser.serialize());
    EXPECT_EQ(property(out->extendedXmpBuf, ns::GIMAGE, "Data").size(), Base64::encode(image.data(), 300).size());
    EXPECT_EQ(out->customizedBufMap, nullptr);
    EXPECT_TRUE(trace.balanced());
}

// Writes a record through a parser over the given packets; returns what it serialized.
std::unique_ptr<SerializedInfo> writeGoogle(GoogleStereoInfo& record, const std::string& standard = "",
                                            const std::string& extended = "") {
    GoogleStereoInfoParser parser(vt::view(standard), vt::view(extended), &record);
    parser.write();
    return std::unique_ptr<SerializedInfo>(parser.serialize());
}

GoogleStereoInfo readGoogle(const StereoBuffer& standard, const StereoBuffer& extended) {
    GoogleStereoInfo record;
    GoogleStereoInfoParser(standard, extended, &record).read();
    return record;
}

TEST_F(ParsersTest, GooglePropertiesGoToTheirPacketsWithSixDigits) {
    GoogleStereoInfo record;
    record.depthNear = 17.3202400207519;
    record.depthFormat = "RangeInverse";
    record.depthMime = "image/png";
    Bytes clear = vt::pattern(1000, 1), depth = vt::pattern(500, 2);
    record.clearImage = vt::view(clear);
    record.depthMap = vt::view(depth);
    const auto out = writeGoogle(record);
    const StereoBuffer s = out->standardXmpBuf, e = out->extendedXmpBuf;
    EXPECT_EQ(property(s, ns::GDEPTH, "Near"), "17.3202");
    EXPECT_NE(record.toString().find("\n    depthNear = 17.3202400207519\n"), std::string::npos);
    for (const char* name : {"BlurAtInfinity", "FocalDistance", "FocalPointX", "FocalPointY"})
        EXPECT_EQ(property(s, ns::GFOCUS, name), "0") << name;
    EXPECT_EQ(property(s, ns::GDEPTH, "Far"), "0");
    EXPECT_EQ(property(s, ns::GIMAGE, "Mime"), "<absent>");
    EXPECT_EQ(property(s, ns::GDEPTH, "Mime"), "image/png");
    EXPECT_EQ(property(s, ns::GDEPTH, "Format"), "RangeInverse");
    EXPECT_EQ(property(s, ns::GIMAGE, "Data"), "<absent>");
    EXPECT_EQ(property(s, ns::GDEPTH, "Data"), "<absent>");
    EXPECT_EQ(property(e, ns::GIMAGE, "Data"), Base64::encode(clear.data(), clear.size()));
    EXPECT_EQ(property(e, ns::GDEPTH, "Data"), Base64::encode(depth.data(), depth.size()));
    for (const char* name : {"Near", "Far", "Format", "Mime"}) EXPECT_EQ(property(e, ns::GDEPTH, name), "<absent>");
    EXPECT_EQ(out->customizedBufMap, nullptr);

    const GoogleStereoInfo back = readGoogle(s, e);
    EXPECT_DOUBLE_EQ(back.depthNear, 17.3202);
    EXPECT_EQ(back.depthMime, "image/png");
    EXPECT_EQ(back.imageMime, "");
    EXPECT_EQ(vt::copy(back.clearImage), clear);
    EXPECT_EQ(vt::copy(back.depthMap), depth);
}

TEST_F(ParsersTest, GoogleReadsKeepMimeTypesApartAndLeaveMissingValues) {
    const std::string standard = packetWith({{ns::GDEPTH, "GDepth", "Mime", "image/png"},
                                             {ns::GDEPTH, "GDepth", "Near", "abc"},
                                             {ns::GFOCUS, "GFocus", "FocalPointX", "0.5"}});
    const GoogleStereoInfo record = readGoogle(vt::view(standard), StereoBuffer{});
    EXPECT_EQ(record.depthMime, "image/png");
    EXPECT_EQ(record.imageMime, "");
    EXPECT_EQ(record.depthNear, 0);
    EXPECT_EQ(record.focusFocalPointX, 0.5);
    const std::string text = record.toString();
    EXPECT_NE(text.find("\n    clearImage length = 0\n    depthMap length = 0"), std::string::npos) << text;
    // Old properties stay when the record leaves them empty.
    GoogleStereoInfo empty;
    const auto out = writeGoogle(empty, packetWith({{ns::GIMAGE, "GImage", "Mime", "image/jpeg"}}));
    EXPECT_EQ(property(out->standardXmpBuf, ns::GIMAGE, "Mime"), "image/jpeg");
}

TEST_F(ParsersTest, GoogleParserOverOperatorsSkipsAMissingOne) {
    Bytes depth = vt::pattern(64, 3);
    const std::string standard = packetWith({{ns::GDEPTH, "GDepth", "Format", "RangeLinear"}});
    const std::string extended = packetWith({{ns::GDEPTH, "GDepth", "Data", Base64::encode(depth.data(), 64)}});
    std::unique_ptr<IMetaOperator> s(MetaOperatorFactory::getOperatorInstance(0, vt::view(standard), nullptr));
    std::unique_ptr<IMetaOperator> e(MetaOperatorFactory::getOperatorInstance(0, vt::view(extended), nullptr));
    {
        GoogleStereoInfo record;
        GoogleStereoInfoParser parser(s.get(), nullptr, &record);
        parser.read();
        EXPECT_EQ(record.depthFormat, "RangeLinear");
        EXPECT_TRUE(record.depthMap.isEmpty());
        record.depthFar = 9.75;
        parser.write();
        std::unique_ptr<SerializedInfo> out(parser.serialize());
        EXPECT_EQ(property(out->standardXmpBuf, ns::GDEPTH, "Far"), "9.75");
        EXPECT_TRUE(out->extendedXmpBuf.isEmpty());
    }
    {
        GoogleStereoInfo record;
        GoogleStereoInfoParser parser(nullptr, e.get(), &record);
        parser.read();
        EXPECT_EQ(record.depthFormat, "");
        EXPECT_EQ(vt::copy(record.depthMap), depth);
        parser.write();
        std::unique_ptr<SerializedInfo> out(parser.serialize());
        EXPECT_TRUE(out->standardXmpBuf.isEmpty());
        EXPECT_FALSE(out->extendedXmpBuf.isEmpty());
    }
    // The operators outlive the parsers that were given them.
    std::unique_ptr<std::map<std::string, StereoBuffer>> map(s->serialize());
    EXPECT_EQ(property(map->at("XMP"), ns::GDEPTH, "Far"), "9.75");
}

TEST_F(ParsersTest, DumpsFollowTheRecord) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("dumpJps").c_str(), 0700), 0);
    struct DumpsOn {  // restored however the test ends
        const bool saved = Utils::ENABLE_BUFFER_DUMP;
        explicit DumpsOn(const std::string& root) {
            vt::setStorageRoot(root);
            Utils::ENABLE_BUFFER_DUMP = true;
        }
        ~DumpsOn() {
            Utils::ENABLE_BUFFER_DUMP = saved;
            vt::setStorageRoot("");
        }
    } dumpsOn(dir.path());
    GoogleStereoInfo record;
    record.debugDir = "IMG_2.jpg";
    record.depthFormat = "RangeInverse";
    const auto out = writeGoogle(record);  // no buffers: only the text
    const std::string folder = dir.file("dumpJps/IMG_2.jpg/");
    EXPECT_EQ(listDir(folder), (std::vector<std::string>{"GoogleStereoInfo_write.txt"}));
    EXPECT_EQ(vt::readFile(folder + "GoogleStereoInfo_write.txt"), vt::bytesOf(record.toString()));
    Bytes clear = vt::pattern(100, 1), depth = vt::pattern(50, 2);
    record.clearImage = vt::view(clear);
    record.depthMap = vt::view(depth);
    const auto full = writeGoogle(record);
    GoogleStereoInfo back;
    back.debugDir = "IMG_2.jpg";
    GoogleStereoInfoParser(full->standardXmpBuf, full->extendedXmpBuf, &back).read();
    EXPECT_EQ(vt::readFile(folder + "GoogleStereoInfo_clearImage_read.raw"), clear);
    EXPECT_EQ(vt::readFile(folder + "GoogleStereoInfo_depthMap_read.raw"), depth);
    EXPECT_EQ(vt::readFile(folder + "GoogleStereoInfo_read.txt"), vt::bytesOf(back.toString()));
    EXPECT_EQ(listDir(folder), (std::vector<std::string>{"GoogleStereoInfo_clearImage_read.raw", "GoogleStereoInfo_clearImage_write.raw",
                                               "GoogleStereoInfo_depthMap_read.raw", "GoogleStereoInfo_depthMap_write.raw",
                                               "GoogleStereoInfo_read.txt", "GoogleStereoInfo_write.txt"}));
}

// A photo whose Google data spans several extended-XMP segments, read by the accessor.
TEST_F(ParsersTest, VistrelReadsGoogleDepthDataOfAPhoto) {
    GoogleStereoInfo record;
    record.focusBlurAtInfinity = 0.055234075;
    record.focusFocalDistance = 23.359299;
    record.imageMime = "image/jpeg";
    record.depthFormat = "RangeInverse";
    record.depthNear = 1.5;
    record.depthFar = 9.75;
    record.depthMime = "image/png";
    Bytes clear = vt::pattern(150000, 1), gray = vt::pattern(16 * 12, 2);
    StereoBuffer png;
    Utils::encodePng(vt::view(gray), 16, 12, png);
    record.clearImage = vt::view(clear);
    record.depthMap = png;
    const auto out = writeGoogle(record);
    Bytes jpeg = vt::JpegBuilder::plain();
    StereoBuffer file = vt::view(jpeg);
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    info->unpackedJpgBuf = file;
    info->unpackedStandardXmpBuf = out->standardXmpBuf;
    info->unpackedExtendedXmpBuf = out->extendedXmpBuf;
    const Bytes photo = vt::copy(PackerManager::pack(info.get()));
    EXPECT_GE(vt::extendedParts(photo).size(), 4u);
    TempDir dir;
    const std::string path = dir.file("IMG_3.jpg");
    vt::writeFile(path, photo);

    LogCapture log;
    std::unique_ptr<GoogleStereoInfo> read(Vistrel().readGoogleStereoInfo(path));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, "Vistrel/Vistrel", "<readGoogleStereoInfo> filePath: " + path));
    EXPECT_EQ(read->debugDir, "IMG_3.jpg");
    EXPECT_DOUBLE_EQ(read->focusBlurAtInfinity, 0.0552341);
    EXPECT_DOUBLE_EQ(read->focusFocalDistance, 23.3593);
    EXPECT_EQ(read->focusFocalPointX, 0);
    EXPECT_EQ(read->imageMime, "image/jpeg");
    EXPECT_EQ(read->depthFormat, "RangeInverse");
    EXPECT_EQ(read->depthNear, 1.5);
    EXPECT_EQ(read->depthFar, 9.75);
    EXPECT_EQ(read->depthMime, "image/png");
    EXPECT_EQ(vt::copy(read->clearImage), clear);
    EXPECT_EQ(vt::copy(read->depthMap), vt::copy(png));
    // A photo without metadata gives an empty record.
    vt::writeFile(path, vt::JpegBuilder::plain());
    std::unique_ptr<GoogleStereoInfo> bare(Vistrel().readGoogleStereoInfo(path));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->toString(), GoogleStereoInfo().toString());
}

}  // namespace
