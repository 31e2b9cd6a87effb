// The parser framework (factory, read / write / serialize sequences, copy rules between
// items and fields, dumps), the Google depth-map parser and the segment-mask,
// stereo-buffer, refocus-configuration and depth parsers, down to photos read and
// rewritten through the accessor.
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
#include "PhotoFixtures.h"
#include "TempDir.h"
#include "TestingHooks.h"
#include "XmpProbe.h"
#include "Vistrel.h"
#include "meta/MetaOperatorFactory.h"
#include "meta/XmpMeta.h"
#include "pack/PackerManager.h"
#include "parser/GoogleStereoInfoParser.h"
#include "parser/ParserFactory.h"
#include "json/StereoInfoJsonParser.h"
#include "parser/SegmentMaskInfoParser.h"
#include "parser/StereoCaptureInfoParser.h"
#include "parser/StereoBufferInfoParser.h"
#include "parser/StereoConfigInfoParser.h"
#include "parser/StereoDepthInfoParser.h"
#include "util/Base64.h"

using namespace stereo;
using hostplatform::testing::LogCapture;
using stereo::testing::Bytes;
using stereo::testing::TempDir;
using stereo::testing::packetWith;
namespace vt = stereo::testing;

namespace {

// Log tag the Google parser writes its warnings under; the null-record test looks for its "<read>"
// and "<write>" lines by this tag.
const char kGoogleTag[] = "Vistrel/GoogleStereoInfoParser";
// URI of the test record's own schema, so its properties cannot collide with any property a
// library parser reads or writes.
const char kTestNs[] = "urn:vistrel-test:record/";


// The property's text in a packet; "<absent>" when it is not there.
std::string property(const StereoBuffer& packet, const char* nameSpace, const char* name) {
    // The packet is parsed anew on each call. A property that is present but empty reads as "", so
    // the "<absent>" sentinel is the only way to tell a missing property from an empty one.
    XmpMeta meta(packet);
    std::string value;
    return meta.getPropertyString(nameSpace, name, &value) ? value : "<absent>";
}

// Lists the directory's entry names, sorted so that comparing them with a fixed vector does not
// depend on the order readdir returns. A directory that cannot be opened gives an empty list.
std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        // Names starting with '.' are skipped, which drops "." and ".." along with any hidden
        // file.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Debug dumps on, below a test's own storage root, restored however the test ends.
struct DumpsOn {
    // A default member initializer runs before the constructor body, so this captures the flag
    // before the body turns it on, and the destructor can put back whatever it was.
    const bool saved = Utils::ENABLE_BUFFER_DUMP;
    explicit DumpsOn(const std::string& root) {
        // The dumps land below this root in dumpJps/<debugDir>/. The tests make dumpJps
        // themselves, and the record's folder under it comes from the dump.
        vt::setStorageRoot(root);
        Utils::ENABLE_BUFFER_DUMP = true;
    }
    // Runs on every way out of the test, a failed ASSERT's early return included, so later tests
    // see neither dumps nor the temporary root.
    ~DumpsOn() {
        Utils::ENABLE_BUFFER_DUMP = saved;
        vt::setStorageRoot("");
    }
};

// A record with one field of each kind the copy rules know, and its parser.
struct TestRecord {
    // Empty in every test that uses this record. The library records use their debugDir as the
    // name of the dump folder.
    std::string debugDir;
    // Integer rule, as the copy test checks it: leading digits only ("12.5" gives 12), clamped to
    // the int32 range, and 0 for a text that is not a number.
    int32_t count = 0;
    // Double rule: 0 for junk, but -1 for "nan" or for a text that overflows (such as "1e999").
    double ratio = 0;
    // Float rule: a value beyond float's range clamps ("1e300" gives FLT_MAX).
    float scale = 0;
    // Any nonzero text reads as true ("2" does), and true is written back as "1".
    bool flag = false;
    // Copied verbatim, spaces included. An empty label is never written, so the packet's old value
    // survives a write.
    std::string label;
    // Read from and written to the extended packet as base64, through kTestBuffers.
    StereoBuffer blob;     // base64 in the extended packet
    StereoBuffer payload;  // customized payload "DEBUGBF" (a known tag)
    std::string toString() const { return "TestRecord:" + label; }
};

// Binds each property name under kTestNs (prefix "VtRec") to a member. The item list is built from
// this same table, and the read and write helpers get both the list and the table, so each item is
// paired with its member.
const SimpleBinding<TestRecord> kTestSimple[] = {
    {kTestNs, "VtRec", "Count", &TestRecord::count}, {kTestNs, "VtRec", "Ratio", &TestRecord::ratio},
    {kTestNs, "VtRec", "Scale", &TestRecord::scale}, {kTestNs, "VtRec", "Flag", &TestRecord::flag},
    {kTestNs, "VtRec", "Label", &TestRecord::label},
};
// A single buffer binding whose item goes to the extended packet (DEST_EXTENDED_XMP in the
// constructor).
const BufferBinding<TestRecord> kTestBuffers[] = {{kTestNs, "VtRec", "Blob", &TestRecord::blob}};
// No namespace and no prefix: the name alone is the key of the payload in the customized map.
const BufferBinding<TestRecord> kTestPayloads[] = {{"", "", "DEBUGBF", &TestRecord::payload}};

// A minimal parser on ParserCommon. It builds one item list per place (the standard packet for the
// simple values, the extended packet for the blob, the payload map for the payload), hangs each
// list on its collection and gives each place its operator. ParserCommon's read, write and
// serialize then drive the hooks below.
class TestRecordParser : public ParserCommon {
public:
    // Either packet may be empty, and map may be null; the CustomizedBufMap tests show what
    // serialize then hands back.
    TestRecordParser(const StereoBuffer& standard, const StereoBuffer& extended, CustomizedBufMap* map,
                     TestRecord* record)
        : ParserCommon("Vistrel/TestRecordParser", "pTestRecord", CREATED_FROM_BUFFER), mRecord(record) {
        // Destinations here must match the collections set below: a simple item marked standard
        // goes into the STANDARD collection, a buffer item marked extended into EXTENDED.
        pListOfSimpleValue = makeSimpleItems(DEST_STANDARD_XMP, kTestSimple);
        pListOfBufferItem = makeBufferItems(DEST_EXTENDED_XMP, kTestBuffers);
        pListOfCustomDataItem = makeBufferItems(DEST_STANDARD_XMP, kTestPayloads);
        collection(STANDARD).simpleValues = pListOfSimpleValue;
        collection(EXTENDED).bufferItems = pListOfBufferItem;
        collection(CUSTOMIZED).custDataItems = pListOfCustomDataItem;
        // Operator type 0 works on an XMP packet, so the standard and the extended packet each get
        // one over their own buffer.
        setOperator(STANDARD, MetaOperatorFactory::getOperatorInstance(0, standard, nullptr));
        setOperator(EXTENDED, MetaOperatorFactory::getOperatorInstance(0, extended, nullptr));
        // Type 1 works on the payload map rather than on a buffer, hence INVALID_BUFFER. Given a
        // map, it works on that map in place: the copy test gets the same pointer back from
        // serialize.
        setOperator(CUSTOMIZED, MetaOperatorFactory::getOperatorInstance(1, INVALID_BUFFER, map));
    }

protected:
    // readRecord and writeRecord dereference mRecord, so a parser made with a null record has to
    // report false here.
    bool hasRecord() const override { return mRecord != nullptr; }
    void readRecord() override {
        // Only the simple values are guarded by listReady; its second argument is the message it
        // logs when the list is empty.
        if (listReady(pListOfSimpleValue, "<readSimpleValue> pListOfSimpleValue is empty, cannot read"))
            readSimpleItems(*pListOfSimpleValue, kTestSimple, *mRecord);
        // The blob is decoded from the extended packet's base64, and the payload is taken from the
        // map under its key.
        readBufferItems(*pListOfBufferItem, kTestBuffers, *mRecord);
        readBufferItems(*pListOfCustomDataItem, kTestPayloads, *mRecord);
    }
    // Writes the record into the items. Numbers are always stored; an empty label or buffer stores
    // nothing, so the photo's old value stays. The copy test and the accessor test both check
    // this.
    void writeRecord() override {
        writeSimpleItems(*pListOfSimpleValue, kTestSimple, *mRecord);
        writeBufferItems(*pListOfBufferItem, kTestBuffers, *mRecord);
        writeBufferItems(*pListOfCustomDataItem, kTestPayloads, *mRecord);
    }
    // direction is "read" or "write". The list names each buffer for its dump file, like the
    // library records' <Record>_<buffer>_<direction>.raw files.
    void dumpValuesAndBuffers(const std::string& direction) override {
        dumpRecord(*mRecord, "TestRecord", direction, {{"blob", mRecord->blob}, {"payload", mRecord->payload}});
    }

private:
    // Not owned: it points at a record the test keeps, or at gSlotRecord's target, and may be
    // null.
    TestRecord* mRecord;
};

using ParsersTest = vt::ArenaTest;

TEST_F(ParsersTest, FactoryMakesTheParserOfEachTypeAndNothingOutsideItsTypes) {
    GoogleStereoInfo info;
    // Types outside the factory's range give no parser, whatever record is passed: 6 is just past
    // the range used here, and -1 and 1000 are far outside it.
    for (int type : {6, -1, 1000}) EXPECT_EQ(ParserFactory::getParserInstance(type, &info, {}, {}, nullptr), nullptr);
    SegmentMaskInfo mask;
    StereoBufferInfo buffers;
    StereoConfigInfo config;
    StereoDepthInfo depth;
    // Types 1 to 4 give, in that order, the segment-mask, stereo-buffer, refocus-configuration and
    // depth parsers; each record's type matches the parser it is checked against below.
    const std::unique_ptr<IParser> made[] = {
        std::unique_ptr<IParser>(ParserFactory::getParserInstance(1, &mask, {}, {}, nullptr)),
        std::unique_ptr<IParser>(ParserFactory::getParserInstance(2, &buffers, {}, {}, nullptr)),
        std::unique_ptr<IParser>(ParserFactory::getParserInstance(3, &config, {}, {}, nullptr)),
        std::unique_ptr<IParser>(ParserFactory::getParserInstance(4, &depth, {}, {}, nullptr))};
    EXPECT_NE(dynamic_cast<SegmentMaskInfoParser*>(made[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<StereoBufferInfoParser*>(made[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<StereoConfigInfoParser*>(made[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<StereoDepthInfoParser*>(made[3].get()), nullptr);
    std::unique_ptr<IParser> parser(ParserFactory::getParserInstance(ParserFactory::GOOGLE_STEREO_INFO, &info, {}, {},
                                                                     nullptr));
    auto* google = dynamic_cast<GoogleStereoInfoParser*>(parser.get());
    ASSERT_NE(google, nullptr);
    // The instance helpers give blank items that already carry their destination: simple values go
    // to the standard packet, buffer items to the extended one, with the namespace item's
    // destination set to match.
    std::unique_ptr<SimpleItem> simple(google->getSimpleValueInstance());
    std::unique_ptr<BufferItem> buffer(google->getBufferItemInstance());
    EXPECT_EQ(simple->dest, DEST_STANDARD_XMP);
    EXPECT_TRUE(simple->name.empty() && simple->value.empty() && simple->nameSpaceItem.nameSpace.empty());
    EXPECT_EQ(buffer->dest, DEST_EXTENDED_XMP);
    EXPECT_EQ(buffer->nameSpaceItem.dest, DEST_EXTENDED_XMP);
    EXPECT_TRUE(buffer->value.isEmpty());
}

TEST_F(ParsersTest, CopyRulesBetweenTextAndFields) {
    // Each case puts one text under one test property in a standard packet and checks the field
    // after a read. The rules are listed at the TestRecord fields.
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
        // Only a standard packet is given (no extended packet, no map), and that is enough for the
        // simple values.
        const std::string packet = packetWith({{kTestNs, "VtRec", c.name, c.text}});
        TestRecord record;
        TestRecordParser(vt::view(packet), {}, nullptr, &record).read();
        EXPECT_TRUE(c.holds(record)) << c.name << " = " << c.text;
    }
    // Writing: integers and booleans in decimal, floating point with 6 digits; an empty
    // string and empty buffers store nothing, so what the photo held stays.
    Bytes oldBlob = vt::pattern(30, 1), oldPayload = vt::pattern(40, 2);
    // Old values in all three places: the label in the standard packet, the blob in the extended
    // one and the payload in the map. The record leaves all three empty, so all three must survive
    // the write.
    const std::string standard = packetWith({{kTestNs, "VtRec", "Label", "old"}});
    const std::string extended = packetWith({{kTestNs, "VtRec", "Blob", Base64::encode(oldBlob.data(), 30)}});
    CustomizedBufMap photo = {{"DEBUGBF", vt::view(oldPayload)}};
    TestRecord record;
    record.count = -12;
    // Written with six significant digits: 1234567 rounds to 1.23457 times 10^6, printed as
    // "1.23457e+06".
    record.ratio = 1234567.0;
    record.scale = 0.5f;
    record.flag = true;
    TestRecordParser parser(vt::view(standard), vt::view(extended), &photo, &record);
    parser.write();
    // serialize turns the operators' state into packet buffers; the unique_ptr frees the
    // SerializedInfo. The map stays the test's own (see below).
    std::unique_ptr<SerializedInfo> out(parser.serialize());
    const StereoBuffer s = out->standardXmpBuf;
    EXPECT_EQ(property(s, kTestNs, "Count"), "-12");
    EXPECT_EQ(property(s, kTestNs, "Ratio"), "1.23457e+06");
    EXPECT_EQ(property(s, kTestNs, "Scale"), "0.5");
    EXPECT_EQ(property(s, kTestNs, "Flag"), "1");
    EXPECT_EQ(property(s, kTestNs, "Label"), "old");
    // Same address: the payload operator wrote into the photo's map instead of making a new one.
    EXPECT_EQ(out->customizedBufMap, &photo);
    EXPECT_EQ(vt::copy(photo.at("DEBUGBF")), oldPayload);
    TestRecord back;
    // Reading back over the serialized packets shows that the old blob is still in the extended
    // packet and the old label in the standard one.
    TestRecordParser(out->standardXmpBuf, out->extendedXmpBuf, &photo, &back).read();
    EXPECT_EQ(vt::copy(back.blob), oldBlob);
    EXPECT_EQ(back.label, "old");
    EXPECT_EQ(back.scale, 0.5f);
}

// A parser of the framework in the depth slot of the factory, moving the test's record
// (the accessor's own record is not looked at): the accessor's rewrite and read
// sequences with its map handed back or made anew, checked by the sanitizers.
TestRecord* gSlotRecord = nullptr;
// Has the signature the factory's slots take. It ignores the record the accessor passes (the
// void*) and uses gSlotRecord, so the test decides which record each accessor call fills or
// stores.
IParser* createTestRecordParser(void*, const StereoBuffer& standard, const StereoBuffer& extended,
                                CustomizedBufMap* map) {
    return new TestRecordParser(standard, extended, map, gSlotRecord);
}

TEST_F(ParsersTest, FrameworkParsersRewriteAndReadThroughTheAccessor) {
    // Puts this creator into the depth slot for as long as slot lives, so every accessor depth
    // call below goes through TestRecordParser.
    vt::ScopedParserCreator slot(ParserFactory::STEREO_DEPTH_INFO, createTestRecordParser);
    TempDir dir;
    const std::string path = dir.file("IMG_4.jpg");
    vt::writeFile(path, vt::JpegBuilder::plain());
    // Sizes chosen to need several segments. The 100000-byte blob becomes about 133 KB of base64,
    // more than two extended parts hold. The 70000-byte payload exceeds one APP15 segment's 64 KB,
    // so it takes two.
    Bytes blob = vt::pattern(100000, 1), first = vt::pattern(70000, 2), second = vt::pattern(500, 3);
    TestRecord written;
    written.count = 7;
    written.label = "first";
    written.blob = vt::view(blob);
    written.payload = vt::view(first);
    gSlotRecord = &written;
    StereoDepthInfo unused;
    // A plain JPEG has no payload map, so this first rewrite makes one.
    Vistrel().writeStereoDepthInfo(path, unused);  // the photo had no APP15 payload
    const Bytes photo = vt::readFile(path);
    // Two APP15 parts: the single 70000-byte payload, split.
    EXPECT_EQ(vt::customParts(photo).size(), 2u);
    EXPECT_EQ(vt::extendedParts(photo).size(), 3u);
    // The second rewrite works on the photo's map and replaces the payload in it.
    TestRecord again;
    again.payload = vt::view(second);
    // The second record sets only the payload. Its count of 0 is still written, while the empty
    // label and blob leave "first" and the old blob in place.
    gSlotRecord = &again;
    Vistrel().writeStereoDepthInfo(path, unused);
    TestRecord read;
    gSlotRecord = &read;
    // The returned StereoDepthInfo is not filled by the slot's parser; it only has to exist. The
    // values land in `read`.
    std::unique_ptr<StereoDepthInfo> record(Vistrel().readStereoDepthInfo(path));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(read.count, 0);          // numbers are always written
    EXPECT_EQ(read.label, "first");    // an empty text is not
    EXPECT_EQ(vt::copy(read.blob), blob);
    EXPECT_EQ(vt::copy(read.payload), second);
    // Cleared so that no later test reaches this function with a pointer to a record that has gone
    // out of scope.
    gSlotRecord = nullptr;
}

TEST_F(ParsersTest, ANullRecordStillParsesButIsNeitherFilledNorWritten) {
    Bytes image = vt::pattern(300, 5);
    const std::string extended = packetWith({{ns::GIMAGE, "GImage", "Data", Base64::encode(image.data(), 300)}});
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
    LogCapture log;
    // An empty standard packet and no map, together with a null record.
    GoogleStereoInfoParser parser(StereoBuffer{}, vt::view(extended), nullptr);
    parser.read();
    // The base64 decode still runs, which shows the parser parses its packets even with nowhere to
    // put the result.
    EXPECT_NE(std::find(trace.begun().begin(), trace.begun().end(), "XmpMeta-getPropertyBase64"), trace.begun().end());
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kGoogleTag, "<read> pGoogleStereoInfo is null!"));
    parser.write();
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kGoogleTag, "<write> pGoogleStereoInfo is null!"));
    std::unique_ptr<SerializedInfo> out(parser.serialize());
    // The serialized extended packet still holds the image's property at full length: nothing read
    // or written with a null record removes it.
    EXPECT_EQ(property(out->extendedXmpBuf, ns::GIMAGE, "Data").size(), Base64::encode(image.data(), 300).size());
    EXPECT_EQ(out->customizedBufMap, nullptr);
    // Every trace section the parser began was also ended.
    EXPECT_TRUE(trace.balanced());
}

// Writes a record through a parser over the given packets; returns what it serialized.
std::unique_ptr<SerializedInfo> writeGoogle(GoogleStereoInfo& record, const std::string& standard = "",
                                            const std::string& extended = "") {
    GoogleStereoInfoParser parser(vt::view(standard), vt::view(extended), &record);
    parser.write();
    return std::unique_ptr<SerializedInfo>(parser.serialize());
}

// Returns the record by value, filled from the two packets.
GoogleStereoInfo readGoogle(const StereoBuffer& standard, const StereoBuffer& extended) {
    GoogleStereoInfo record;
    GoogleStereoInfoParser(standard, extended, &record).read();
    return record;
}

TEST_F(ParsersTest, GooglePropertiesGoToTheirPacketsWithSixDigits) {
    GoogleStereoInfo record;
    // More digits than the packet keeps: the text is "17.3202", while toString prints the full
    // value.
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
    // Focus numbers never set are still stored, as "0": numbers are always written.
    for (const char* name : {"BlurAtInfinity", "FocalDistance", "FocalPointX", "FocalPointY"})
        EXPECT_EQ(property(s, ns::GFOCUS, name), "0") << name;
    EXPECT_EQ(property(s, ns::GDEPTH, "Far"), "0");
    // imageMime is empty and an empty text stores nothing, so no GImage Mime is written; only the
    // depth's Mime is.
    EXPECT_EQ(property(s, ns::GIMAGE, "Mime"), "<absent>");
    EXPECT_EQ(property(s, ns::GDEPTH, "Mime"), "image/png");
    EXPECT_EQ(property(s, ns::GDEPTH, "Format"), "RangeInverse");
    // Both images go only to the extended packet, and the depth texts and numbers only to the
    // standard one, as the next lines check.
    EXPECT_EQ(property(s, ns::GIMAGE, "Data"), "<absent>");
    EXPECT_EQ(property(s, ns::GDEPTH, "Data"), "<absent>");
    EXPECT_EQ(property(e, ns::GIMAGE, "Data"), Base64::encode(clear.data(), clear.size()));
    EXPECT_EQ(property(e, ns::GDEPTH, "Data"), Base64::encode(depth.data(), depth.size()));
    for (const char* name : {"Near", "Far", "Format", "Mime"}) EXPECT_EQ(property(e, ns::GDEPTH, name), "<absent>");
    // The Google parser gets no payload map and serializes none.
    EXPECT_EQ(out->customizedBufMap, nullptr);

    const GoogleStereoInfo back = readGoogle(s, e);
    // Reading back gives the six-digit value, not the one originally set.
    EXPECT_DOUBLE_EQ(back.depthNear, 17.3202);
    EXPECT_EQ(back.depthMime, "image/png");
    EXPECT_EQ(back.imageMime, "");
    EXPECT_EQ(vt::copy(back.clearImage), clear);
    EXPECT_EQ(vt::copy(back.depthMap), depth);
}

TEST_F(ParsersTest, GoogleReadsKeepMimeTypesApartAndLeaveMissingValues) {
    // Mime under GDepth must fill depthMime and not imageMime. Near "abc" is not a number and
    // reads as 0.
    const std::string standard = packetWith({{ns::GDEPTH, "GDepth", "Mime", "image/png"},
                                             {ns::GDEPTH, "GDepth", "Near", "abc"},
                                             {ns::GFOCUS, "GFocus", "FocalPointX", "0.5"}});
    const GoogleStereoInfo record = readGoogle(vt::view(standard), StereoBuffer{});
    EXPECT_EQ(record.depthMime, "image/png");
    EXPECT_EQ(record.imageMime, "");
    EXPECT_EQ(record.depthNear, 0);
    EXPECT_EQ(record.focusFocalPointX, 0.5);
    const std::string text = record.toString();
    // toString reports the buffers by length, 0 for buffers never read.
    EXPECT_NE(text.find("\n    clearImage length = 0\n    depthMap length = 0"), std::string::npos) << text;
    // Old properties stay when the record leaves them empty.
    GoogleStereoInfo empty;
    // An empty record written over a packet with an image Mime leaves that property in place.
    const auto out = writeGoogle(empty, packetWith({{ns::GIMAGE, "GImage", "Mime", "image/jpeg"}}));
    EXPECT_EQ(property(out->standardXmpBuf, ns::GIMAGE, "Mime"), "image/jpeg");
}

TEST_F(ParsersTest, GoogleParserOverOperatorsSkipsAMissingOne) {
    Bytes depth = vt::pattern(64, 3);
    const std::string standard = packetWith({{ns::GDEPTH, "GDepth", "Format", "RangeLinear"}});
    const std::string extended = packetWith({{ns::GDEPTH, "GDepth", "Data", Base64::encode(depth.data(), 64)}});
    // The test owns both operators; type 0 works on a packet.
    std::unique_ptr<IMetaOperator> s(MetaOperatorFactory::getOperatorInstance(0, vt::view(standard), nullptr));
    std::unique_ptr<IMetaOperator> e(MetaOperatorFactory::getOperatorInstance(0, vt::view(extended), nullptr));
    {
        GoogleStereoInfo record;
        // With no extended operator, the map cannot be read and nothing is stored into an extended
        // packet: the serialized extended buffer is empty.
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
        // With only the extended operator, the standard packet's Format is never seen, and write
        // gives an empty standard buffer.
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
    // Only dumpJps is made here; the record's own folder below it comes from the dump.
    ASSERT_EQ(mkdir(dir.file("dumpJps").c_str(), 0700), 0);
    DumpsOn dumpsOn(dir.path());
    GoogleStereoInfo record;
    // debugDir is used as the folder's name under dumpJps.
    record.debugDir = "IMG_2.jpg";
    record.depthFormat = "RangeInverse";
    // A record without buffers dumps only its text on write, so the folder holds one file.
    const auto out = writeGoogle(record);  // no buffers: only the text
    const std::string folder = dir.file("dumpJps/IMG_2.jpg/");
    EXPECT_EQ(listDir(folder), (std::vector<std::string>{"GoogleStereoInfo_write.txt"}));
    EXPECT_EQ(vt::readFile(folder + "GoogleStereoInfo_write.txt"), vt::bytesOf(record.toString()));
    Bytes clear = vt::pattern(100, 1), depth = vt::pattern(50, 2);
    record.clearImage = vt::view(clear);
    record.depthMap = vt::view(depth);
    // A second write with buffers adds the _write.raw files, and the read below adds the _read
    // files; the final listing expects six.
    const auto full = writeGoogle(record);
    GoogleStereoInfo back;
    back.debugDir = "IMG_2.jpg";
    // The read dumps what it decoded, so the raw files must equal the original buffers byte for
    // byte.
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
    // 150000 bytes of clear image come to 200000 base64 characters, plus the PNG, so the packed
    // extended packet needs at least four parts.
    Bytes clear = vt::pattern(150000, 1), gray = vt::pattern(16 * 12, 2);
    StereoBuffer png;
    // Encodes the 16x12 gray bytes into a PNG held in png; that PNG becomes the depth map.
    Utils::encodePng(vt::view(gray), 16, 12, png);
    record.clearImage = vt::view(clear);
    record.depthMap = png;
    const auto out = writeGoogle(record);
    Bytes jpeg = vt::JpegBuilder::plain();
    StereoBuffer file = vt::view(jpeg);
    // Unpacking a plain JPEG gives a PackInfo to fill. Its image and packets are then set to the
    // written ones and packed, so the photo is built the way the packer builds one.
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
    // The accessor logs the path it reads and sets debugDir to the file's name.
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, "Vistrel/Vistrel", "<readGoogleStereoInfo> filePath: " + path));
    EXPECT_EQ(read->debugDir, "IMG_3.jpg");
    // 0.055234075 was written with six significant digits and comes back as 0.0552341; 23.359299
    // comes back as 23.3593.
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
    // A JPEG without any metadata still gives a record, equal to a default one.
    std::unique_ptr<GoogleStereoInfo> bare(Vistrel().readGoogleStereoInfo(path));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->toString(), GoogleStereoInfo().toString());
}


// ---------------------------------------------------------------------------------------
// The segment-mask, stereo-buffer, refocus-configuration and depth records.

const char kConfigTag[] = "Vistrel/StereoConfigInfoParser";
const char kDepthTag[] = "Vistrel/StereoDepthInfoParser";
// The face and focus struct fields use namespaces whose URIs equal their prefixes.
const char kFd[] = "FD";
const char kFoc[] = "FOC";

// What a parser serialized; a payload map that the parser made itself (over no map or
// an empty one) is freed with it.
struct Output {
    // info holds what serialize returned; madeMap owns a payload map the parser made itself, so it
    // is freed along with the output.
    std::unique_ptr<SerializedInfo> info;
    std::unique_ptr<CustomizedBufMap> madeMap;
    // Lets out->standardXmpBuf and the like read straight through to the SerializedInfo.
    SerializedInfo* operator->() const { return info.get(); }
};
// A returned map that differs from `given` was made by the parser and is taken over here. When a
// parser works on a caller's map, that map must be passed as `given`, or the caller's map would be
// freed here as well.
Output serializeOf(IParser& parser, const CustomizedBufMap* given = nullptr) {
    Output out{std::unique_ptr<SerializedInfo>(parser.serialize()), nullptr};
    if (out.info->customizedBufMap != given) out.madeMap.reset(out.info->customizedBufMap);
    return out;
}

std::string textOf(const StereoBuffer& b) {
    // An empty buffer gives "" without touching data, which may be null.
    return b.isEmpty() ? std::string() : std::string(reinterpret_cast<const char*>(b.data), b.size);
}

// Field values of one round trip: number k of a record is base + step * k.
struct Values {
    // Labels the set in SCOPED_TRACE output.
    const char* name;
    int32_t base;
    int32_t step;
    float ratio;
    float offset;
    // The product is taken in 64 bits so that step * k cannot overflow int32 arithmetic. With the
    // sets below every result still fits int32: "lowest" gives INT32_MIN + k, "highest" INT32_MAX
    // - k, and "negative" at k = 54 gives -5 - 54000162 = -54000167.
    int32_t at(int k) const { return static_cast<int32_t>(int64_t(base) + int64_t(step) * k); }
};
// zeros, both signs and both ends of the int32 range, so that every number's text form is checked
// in the round trip.
const Values kValueSets[] = {
    {"zeros", 0, 0, 0.0f, 0.0f},
    {"positive", 7, 13, 0.5f, 1.5f},
    {"negative", -5, -1000003, -1.25f, -0.125f},
    {"lowest", INT32_MIN, 1, 0.25f, -1.25f},
    {"highest", INT32_MAX, -1, 1234.5f, 3.75f},
};

void fill(SegmentMaskInfo& r, const Values& v) {
    int32_t* fields[] = {&r.maskWidth,   &r.maskHeight, &r.segmentX,     &r.segmentY,
                         &r.segmentLeft, &r.segmentTop, &r.segmentRight, &r.segmentBottom};
    // Field k of the segment mask gets at(k). For "positive" (base 7, step 13) maskWidth is 7 and
    // segmentBottom 7 + 13 * 7 = 98.
    for (int k = 0; k < 8; ++k) *fields[k] = v.at(k);
}

void fill(StereoDepthInfo& r, const Values& v) {
    int32_t* fields[] = {&r.metaBufferWidth,  &r.metaBufferHeight,  &r.touchCoordXLast,
                         &r.touchCoordYLast,  &r.depthOfFieldLast,  &r.depthBufferWidth,
                         &r.depthBufferHeight, &r.depthMapWidth,    &r.depthMapHeight};
    // Shifted by one, so the depth record's numbers differ from the segment mask's within a set.
    for (int k = 0; k < 9; ++k) *fields[k] = v.at(k + 1);
}

void fill(StereoConfigInfo& r, const Values& v) {
    int32_t* fields[] = {&r.jpsWidth,   &r.jpsHeight,        &r.maskWidth,        &r.maskHeight,     &r.posX,
                         &r.posY,       &r.viewWidth,        &r.viewHeight,       &r.imageOrientation,
                         &r.depthOrientation, &r.mainCamPos, &r.touchCoordX1st,   &r.touchCoordY1st,
                         &r.faceCount,  &r.dofLevel,         &r.ldcWidth,         &r.ldcHeight,      &r.curDac,
                         &r.minDac,     &r.maxDac};
    // Shifted by two, and the focus record (30 to 34) and the faces (40 + 5 * slot) get their own
    // ranges, so no two fields share a value unless the set is "zeros".
    for (int k = 0; k < 20; ++k) *fields[k] = v.at(k + 2);
    // False only for "zeros", so both texts of the flag are covered.
    r.isFace = v.step != 0;
    r.faceRatio = v.ratio;
    r.convOffset = v.offset;
    r.focusInfo = new FocusInfo{v.at(30), v.at(31), v.at(32), v.at(33), v.at(34)};
    r.fdInfoArray = new std::vector<FaceDetectionInfo*>;
    // One face per slot the parser writes; a read gives back the same number of faces, so the
    // texts compare equal.
    for (int face = 0; face < StereoConfigInfoParser::FACE_SLOT_COUNT; ++face)
        r.fdInfoArray->push_back(new FaceDetectionInfo{v.at(40 + 5 * face), v.at(41 + 5 * face), v.at(42 + 5 * face),
                                                       v.at(43 + 5 * face), v.at(44 + 5 * face)});
}

// Every record is written into one photo, by the accessor's three rewrites and by the
// stereo-buffer parser, and each read gives back what was written; numbers go through
// their texts and back, buffers byte for byte.
TEST_F(ParsersTest, RecordsRoundTripThroughOnePhoto) {
    TempDir dir;
    const std::string path = dir.file("IMG_RT.jpg");
    Vistrel vistrel;
    for (const Values& v : kValueSets) {
        SCOPED_TRACE(v.name);
        // Each set starts from a fresh plain photo, with no metadata left over from the set
        // before.
        vt::writeFile(path, vt::JpegBuilder::plain(1000));
        // depthMap, ldc and jps exceed one segment's 64 KB, so their payloads and packet parts are
        // split and joined again.
        Bytes mask = vt::pattern(32, 1), depthBuffer = vt::pattern(384, 2), depthMap = vt::pattern(70000, 3),
              debug = vt::pattern(37, 4), ldc = vt::pattern(70000, 5), clear = vt::pattern(100, 6),
              jps = vt::pattern(100000, 7);
        // A different main image: writeRefocusImage puts its image data into the photo, which the
        // check after the stereo-buffer block confirms.
        Bytes image = vt::JpegBuilder().soi().dqt().sof0().dht().sosAndScan(300, 9).bytes();

        SegmentMaskInfo segment;
        fill(segment, v);
        segment.maskBuffer = vt::view(mask);
        vistrel.writeSegmentMaskInfo(path, segment);
        // The accessor fills debugDir with the photo's file name on write.
        EXPECT_EQ(segment.debugDir, "IMG_RT.jpg");
        StereoDepthInfo depth;
        fill(depth, v);
        depth.depthBuffer = vt::view(depthBuffer);
        depth.depthMap = vt::view(depthMap);
        depth.debugBuffer = vt::view(debug);
        vistrel.writeStereoDepthInfo(path, depth);
        StereoConfigInfo config;
        fill(config, v);
        config.ldcBuffer = vt::view(ldc);
        config.clearImage = vt::view(clear);
        StereoBuffer replacement = vt::view(image);
        vistrel.writeRefocusImage(path, config, replacement);
        // The stereo buffer has no rewrite of its own: its parser writes into the
        // photo's payloads, which are then packed again. Its empty mask leaves the
        // segment mask, which the two records share.
        {
            Bytes photo = vt::readFile(path);
            StereoBuffer file = vt::view(photo);
            std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
            info->unpackedJpgBuf = file;
            StereoBufferInfo buffers;
            buffers.jpsBuffer = vt::view(jps);
            // Works on the unpacked map itself. Its empty mask leaves the JPSMASK payload that the
            // segment-mask rewrite stored.
            StereoBufferInfoParser parser(info->unpackedCustomizedBufMap, &buffers);
            parser.write();
            std::unique_ptr<SerializedInfo> out(parser.serialize());
            // The stereo-buffer parser touches no packet: both buffers come back empty, and the
            // map is the one it was given.
            EXPECT_TRUE(out->standardXmpBuf.isEmpty() && out->extendedXmpBuf.isEmpty());
            EXPECT_EQ(out->customizedBufMap, info->unpackedCustomizedBufMap);
            vt::writeFile(path, vt::copy(PackerManager::pack(info.get())));
        }
        const Bytes photo = vt::readFile(path);
        EXPECT_EQ(vt::imageData(photo), vt::imageData(image));

        const vt::PhotoRecords back = vt::readRecords(path);
        ASSERT_TRUE(back.complete());
        // Comparing toString texts checks every number of a record at once, since each is printed.
        EXPECT_EQ(back.segment->toString(), segment.toString());
        EXPECT_EQ(vt::copy(back.segment->maskBuffer), mask);
        EXPECT_EQ(back.depth->toString(), depth.toString());
        EXPECT_EQ(vt::copy(back.depth->depthBuffer), depthBuffer);
        EXPECT_EQ(vt::copy(back.depth->depthMap), depthMap);
        EXPECT_EQ(vt::copy(back.depth->debugBuffer), debug);
        EXPECT_EQ(back.config->toString(), config.toString());
        EXPECT_EQ(back.config->faceRatio, v.ratio);
        EXPECT_EQ(back.config->convOffset, v.offset);
        EXPECT_EQ(vt::copy(back.config->ldcBuffer), ldc);
        EXPECT_EQ(vt::copy(back.config->clearImage), clear);
        EXPECT_EQ(vt::copy(back.buffers->jpsBuffer), jps);
        // The stereo buffer's mask is the segment mask's payload, read through the other record.
        EXPECT_EQ(vt::copy(back.buffers->maskBuffer), mask);
        EXPECT_EQ(back.config->debugDir, "IMG_RT.jpg");
        BufferManager::releaseAll();
    }
}

TEST(RecordTextTest, GoldenTexts) {
    // Zero bytes are enough here, since toString prints only the buffers' lengths.
    uint8_t bytes[100000] = {};
    SegmentMaskInfo segment;
    segment.maskWidth = 8;
    segment.maskHeight = 4;
    segment.segmentX = 3;
    segment.segmentY = -2;
    segment.segmentLeft = -5;
    segment.segmentRight = 7;
    segment.segmentBottom = INT32_MAX;
    segment.maskBuffer = StereoBuffer(bytes, 32);
    // The text layout, extra spaces included, is part of what is checked; segmentTop, never set,
    // prints 0.
    EXPECT_EQ(segment.toString(),
              "SegmentMaskInfo:\n    maskWidth  = 8\n    maskHeight = 4\n    segmentX = 3\n    segmentY = -2"
              "\n    segmentLeft = -5\n    segmentTop = 0\n    segmentRight = 7\n    segmentBottom = 2147483647"
              "\n    maskBuffer length = 32");

    StereoBufferInfo buffers;
    buffers.jpsBuffer = StereoBuffer(bytes, 100000);
    EXPECT_EQ(buffers.toString(), "StereoBufferInfo:\n    jpsBuffer length = 100000\n    maskBuffer length = 0");

    StereoDepthInfo depth;
    depth.metaBufferWidth = 32;
    depth.metaBufferHeight = 24;
    depth.touchCoordXLast = -1;
    depth.touchCoordYLast = 5;
    depth.depthOfFieldLast = 8;
    depth.depthBufferWidth = 16;
    depth.depthBufferHeight = 12;
    depth.depthMapWidth = 640;
    depth.depthMapHeight = 480;
    depth.depthBuffer = StereoBuffer(bytes, 384);
    depth.depthMap = StereoBuffer(bytes, 192);
    depth.debugBuffer = StereoBuffer(bytes, 37);
    EXPECT_EQ(depth.toString(),
              "StereoDepthInfo:\n    metaBufferWidth  = 32\n    metaBufferHeight = 24\n    touchCoordXLast = -1"
              "\n    touchCoordYLast = 5\n    depthOfFieldLast = 8\n    depthBufferWidth = 16"
              "\n    depthBufferHeight = 12\n    depthMapWidth = 640\n    depthMapHeight = 480"
              "\n    depthBuffer length = 384\n    depthMap length = 192\n    debugBuffer length = 37");
    EXPECT_EQ(StereoDepthInfo().toString(),
              "StereoDepthInfo:\n    metaBufferWidth  = 0\n    metaBufferHeight = 0\n    touchCoordXLast = 0"
              "\n    touchCoordYLast = 0\n    depthOfFieldLast = 0\n    depthBufferWidth = 0"
              "\n    depthBufferHeight = 0\n    depthMapWidth = 0\n    depthMapHeight = 0"
              "\n    depthBuffer length = 0\n    depthMap length = 0\n    debugBuffer length = 0");

    StereoConfigInfo config;
    // fillCaptureConfig gives the fixed values the golden text shows, among them a focus record
    // and face slots.
    vt::fillCaptureConfig(config);
    config.ldcBuffer = StereoBuffer(bytes, 70000);
    config.faceRatio = 0.333333343f;
    // A missing face slot prints as "null". The face is deleted before its slot is nulled, so the
    // record is not left holding a freed pointer.
    delete (*config.fdInfoArray)[1];
    (*config.fdInfoArray)[1] = nullptr;
    EXPECT_EQ(config.toString(),
              "StereoConfigInfo:\n    jpsWidth  = 128\n    jpsHeight = 48\n    maskWidth = 8\n    maskHeight = 4"
              "\n    posX = 12\n    posY = -3\n    viewWidth = 64\n    viewHeight = 48\n    imageOrientation = 90"
              "\n    depthOrientation = 270\n    mainCamPos = 1\n    touchCoordX1st = 12\n    touchCoordY1st = 25"
              "\n    faceCount = 3\n    FocusInfo:(left,top,right,bottom|type): (10,20,15,31|2)"
              "\n    dofLevel = 8\n    convOffset = 1.5\n    ldcWidth = 40\n    ldcHeight = 30"
              "\n    ldcBuffer length = 70000\n    clearImage length = 0\n    isFace = 1\n    faceRatio = 0.333333"
              "\n    curDac = 300\n    minDac = 100\n    maxDac = 500"
              "\n    fdInfoArray[0] = FaceDetectionInfo:\n    faceLeft = 1\n    faceTop = 2\n    faceRight = 3"
              "\n    faceBottom = 4\n    faceRip = 90\n    fdInfoArray[1] = null");
}

// Where the refocus configuration's two buffers come from: the APP15 payloads first; the
// extended packet's copies only for what they left empty, and that packet is parsed and
// decoded only then.
TEST_F(ParsersTest, RefocusBuffersFallBackToTheExtendedPacket) {
    // Each source has its own size and pattern, so the bytes read show where each buffer came
    // from.
    Bytes clearPayload = vt::pattern(5000, 1), ldcPayload = vt::pattern(6000, 2), clearCopy = vt::pattern(700, 3),
          ldcCopy = vt::pattern(800, 4);
    const std::string standard = packetWith({{ns::REFOCUS, "CRefocus", "DOF", "8"}});
    const std::string copies = packetWith({{ns::GIMAGE, "GImage", "Data", Base64::encode(clearCopy.data(), 700)},
                                           {ns::REFOCUS, "CRefocus", "LDC", Base64::encode(ldcCopy.data(), 800)}});
    // Whether the CLRIMAG payload, the LDCDATA payload and the extended-packet copies exist, and
    // which bytes each buffer must hold; null means empty.
    struct Case {
        bool clearPaid, ldcPaid, copiesThere;
        const Bytes* clear;  // expected; null: empty
        const Bytes* ldc;
    } cases[] = {
        {true, true, true, &clearPayload, &ldcPayload},  {true, false, true, &clearPayload, &ldcCopy},
        {false, true, true, &clearCopy, &ldcPayload},    {false, false, true, &clearCopy, &ldcCopy},
        {true, true, false, &clearPayload, &ldcPayload}, {true, false, false, &clearPayload, nullptr},
        {false, true, false, nullptr, &ldcPayload},      {false, false, false, nullptr, nullptr},
    };
    TempDir dir;
    const std::string path = dir.file("IMG_F.jpg");
    for (const Case& c : cases) {
        // Names the case by its three switches, for example "101".
        SCOPED_TRACE(std::to_string(c.clearPaid) + std::to_string(c.ldcPaid) + std::to_string(c.copiesThere));
        std::map<std::string, Bytes> payloads;
        if (c.clearPaid) payloads["CLRIMAG"] = clearPayload;
        if (c.ldcPaid) payloads["LDCDATA"] = ldcPayload;
        // Without copies the photo gets no extended packet at all.
        vt::writeFile(path, vt::packPhoto(vt::JpegBuilder::plain(), standard, c.copiesThere ? copies : "", payloads));
        hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
        std::unique_ptr<StereoConfigInfo> config(Vistrel().readStereoConfigInfo(path));
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->dofLevel, 8);
        EXPECT_EQ(vt::copy(config->clearImage), c.clear ? *c.clear : Bytes());
        EXPECT_EQ(vt::copy(config->ldcBuffer), c.ldc ? *c.ldc : Bytes());
        const std::vector<std::string> sections = trace.begun();
        const auto parses = std::count(sections.begin(), sections.end(), "XmpMeta-ParseFromBuffer1");
        const auto decodes = std::count(sections.begin(), sections.end(), "XmpMeta-getPropertyBase64");
        // The fallback runs as soon as either payload is missing.
        const bool fallback = !(c.clearPaid && c.ldcPaid);
        // The standard packet is always parsed, and the extended one only for a fallback that has
        // copies to find. Case {true, false, true}: fallback, copies present, so 2 parses.
        EXPECT_EQ(parses, 1 + (fallback && c.copiesThere ? 1 : 0));  // the standard packet, then the extended
        // A fallback makes both base64 lookups even when one payload already filled its buffer and
        // even without an extended packet; with both payloads present there are none.
        EXPECT_EQ(decodes, fallback ? 2 : 0);
        BufferManager::releaseAll();
    }
}

// A read always gives three faces and a focus record; a write stores at most three faces
// and skips missing ones with a warning.
TEST_F(ParsersTest, RefocusFacesAndFocus) {
    // Builds a field of the struct FDInfo<slot> in the FD namespace; focus fields go in the
    // FocusInfo struct.
    auto face = [](int slot, const char* field, const char* value) {
        return vt::XmpField{ns::REFOCUS, "CRefocus", "FDInfo" + std::to_string(slot), kFd, kFd, field, value};
    };
    auto focus = [](const char* field, const char* value) {
        return vt::XmpField{ns::REFOCUS, "CRefocus", "FocusInfo", kFoc, kFoc, field, value};
    };
    {
        // Slot 3 lies past the three slots a read takes, and FocusType "abc" is not a number.
        const std::string packet = vt::packetWithFields(
            {face(0, "FaceLeft", "1"), face(0, "FaceRip", "-90"), face(2, "FaceBottom", "12"),
             face(3, "FaceLeft", "99"), focus("FocusLeft", "10"), focus("FocusType", "abc")});
        // A record that already holds five faces and a focus record.
        StereoConfigInfo config;
        config.fdInfoArray = new std::vector<FaceDetectionInfo*>;
        // Five faces of 7s beforehand. The read must replace them with exactly three, each rebuilt
        // from the packet with 0 for absent fields (slot 1 is all zero).
        for (int i = 0; i < 5; ++i) config.fdInfoArray->push_back(new FaceDetectionInfo{7, 7, 7, 7, 7});
        config.focusInfo = new FocusInfo{9, 9, 9, 9, 9};
        // Keeps the pointer to show the read updates this focus record in place instead of
        // replacing it.
        FocusInfo* const kept = config.focusInfo;
        StereoConfigInfoParser(vt::view(packet), {}, nullptr, &config).read();
        ASSERT_EQ(config.fdInfoArray->size(), 3u);
        EXPECT_EQ((*config.fdInfoArray)[0]->toString(), (FaceDetectionInfo{1, 0, 0, 0, -90}.toString()));
        EXPECT_EQ((*config.fdInfoArray)[1]->toString(), (FaceDetectionInfo{}.toString()));
        EXPECT_EQ((*config.fdInfoArray)[2]->toString(), (FaceDetectionInfo{0, 0, 0, 12, 0}.toString()));
        EXPECT_EQ(config.focusInfo, kept);  // kept and updated: fields absent keep their values
        // Fields present in the packet overwrite, "abc" as 0 and FocusLeft as 10, while absent
        // fields keep their 9s.
        EXPECT_EQ(config.focusInfo->toString(), (FocusInfo{0, 9, 10, 9, 9}.toString()));
        // The packet has no FaceCount, and a missing number reads as 0.
        EXPECT_EQ(config.faceCount, 0);
    }
    {
        StereoConfigInfo config;
        // Even from an empty packet and with null pointers beforehand, the read makes three faces
        // and a zero focus record.
        StereoConfigInfoParser(StereoBuffer{}, {}, nullptr, &config).read();
        ASSERT_NE(config.fdInfoArray, nullptr);
        EXPECT_EQ(config.fdInfoArray->size(), 3u);
        ASSERT_NE(config.focusInfo, nullptr);
        EXPECT_EQ(config.focusInfo->toString(), FocusInfo().toString());
    }
    // Writing five faces, the second missing, and no focus record.
    StereoConfigInfo config;
    config.faceCount = 5;
    config.isFace = true;
    config.faceRatio = 0.5f;
    config.convOffset = -1.25f;
    config.maxDac = 500;
    // Five faces with slot 1 null. The write stores slots 0 and 2, warns once about slot 1, and
    // writes nothing for slots 3 and 4.
    config.fdInfoArray = new std::vector<FaceDetectionInfo*>{new FaceDetectionInfo{1, 2, 3, 4, 90}, nullptr,
                                                             new FaceDetectionInfo{9, 10, 11, 12, 270},
                                                             new FaceDetectionInfo{5, 5, 5, 5, 5},
                                                             new FaceDetectionInfo{6, 6, 6, 6, 6}};
    LogCapture log;
    StereoConfigInfoParser parser(StereoBuffer{}, {}, nullptr, &config);
    parser.write();
    EXPECT_EQ(log.count(ANDROID_LOG_WARN, kConfigTag, "(*pStereoConfigInfo->fdInfoArray)[1] == nullptr"), 1u);
    // Made over a null map, so any map the parser created is freed with the output.
    const Output out = serializeOf(parser);
    const std::string s = textOf(out->standardXmpBuf);
    auto field = [&](const std::string& structName, const char* fieldNs, const char* name) {
        return vt::xmpField(s, ns::REFOCUS, structName, fieldNs, fieldNs, name);
    };
    EXPECT_EQ(field("FDInfo0", kFd, "FaceLeft"), "1");
    EXPECT_EQ(field("FDInfo0", kFd, "FaceRip"), "90");
    EXPECT_EQ(field("FDInfo1", kFd, "FaceLeft"), "<absent>");
    EXPECT_EQ(field("FDInfo2", kFd, "FaceBottom"), "12");
    EXPECT_EQ(field("FDInfo3", kFd, "FaceLeft"), "<absent>");
    // No focus record, so no FocusInfo fields are written.
    EXPECT_EQ(field("FocusInfo", kFoc, "FocusLeft"), "<absent>");
    // All 23 properties, zeros included, under their exact names.
    const std::pair<const char*, const char*> texts[] = {
        {"JpsWidth", "0"},   {"JpsHeight", "0"},  {"MaskWidth", "0"},      {"MaskHeight", "0"},
        {"PosX", "0"},       {"PosY", "0"},       {"ViewWidth", "0"},      {"ViewHeight", "0"},
        {"Orientation", "0"}, {"DepthRotation", "0"}, {"MainCamPos", "0"}, {"TouchCoordX1st", "0"},
        {"TouchCoordY1st", "0"}, {"FaceCount", "5"}, {"DOF", "0"},         {"LdcWidth", "0"},
        {"LdcHeight", "0"},  {"IsFace", "1"},     {"FaceRatio", "0.5"},    {"CurDac", "0"},
        {"MinDac", "0"},     {"MacDac", "500"},   {"ConvOffset", "-1.25"}, {"MaxDac", "<absent>"},
    };
    // Exact texts: zeros of unset fields and the short floating-point forms ("0.5", "-1.25") are
    // both checked. The field maxDac is stored under MacDac, and no MaxDac property appears.
    for (const auto& t : texts) EXPECT_EQ(vt::xmpProperty(s, ns::REFOCUS, t.first), t.second) << t.first;
    EXPECT_TRUE(out->extendedXmpBuf.isEmpty());
    // What reads as true is written back as "1"; a MaxDac property is not maxDac.
    const std::string odd = packetWith({{ns::REFOCUS, "CRefocus", "IsFace", "2"},
                                        {ns::REFOCUS, "CRefocus", "MaxDac", "7"}});
    StereoConfigInfo back;
    // IsFace "2" reads as true. The packet's MaxDac property is not the one maxDac is read from,
    // so maxDac stays 0.
    StereoConfigInfoParser(vt::view(odd), {}, nullptr, &back).read();
    EXPECT_TRUE(back.isFace);
    EXPECT_EQ(back.maxDac, 0);
    // Writes the record back over the same packet, which shows the flag normalised to "1".
    StereoConfigInfoParser again(vt::view(odd), {}, nullptr, &back);
    again.write();
    const Output rewritten = serializeOf(again);
    EXPECT_EQ(vt::xmpProperty(textOf(rewritten->standardXmpBuf), ns::REFOCUS, "IsFace"), "1");
}

// The segment mask and the stereo buffer's mask are one payload: a new segment mask
// replaces it (an empty one keeps it), and a new depth buffer replaces the old one.
TEST_F(ParsersTest, RewritesReplaceSharedPayloads) {
    TempDir dir;
    const std::string path = dir.file("IMG_M.jpg");
    const Bytes oldMask = vt::pattern(32, 1), oldDepth = vt::pattern(384, 2), clear = vt::pattern(900, 3);
    // A photo with only payloads and no packets at all.
    vt::writeFile(path, vt::packPhoto(vt::JpegBuilder::plain(), "", "",
                                      {{"JPSMASK", oldMask}, {"DEPTHBF", oldDepth}, {"CLRIMAG", clear}}));
    Vistrel vistrel;
    std::unique_ptr<SegmentMaskInfo> before(vistrel.readSegmentMaskInfo(path));
    ASSERT_NE(before, nullptr);
    // Without segment properties the numbers read as zeros, but the mask still comes from the
    // payload.
    EXPECT_EQ(before->maskWidth, 0);  // no segment properties: zeros, and the mask
    EXPECT_EQ(vt::copy(before->maskBuffer), oldMask);

    Bytes newMask = vt::pattern(64, 4), newDepth = vt::pattern(500, 5);
    SegmentMaskInfo segment;
    segment.segmentLeft = -5;
    segment.maskBuffer = vt::view(newMask);
    // A non-empty mask replaces the shared JPSMASK payload.
    vistrel.writeSegmentMaskInfo(path, segment);
    StereoDepthInfo depth;
    depth.depthBuffer = vt::view(newDepth);
    vistrel.writeStereoDepthInfo(path, depth);
    SegmentMaskInfo keepMask;  // empty mask
    keepMask.segmentLeft = -6;
    // An empty mask leaves newMask in place, while SegmentLeft is still updated to -6.
    vistrel.writeSegmentMaskInfo(path, keepMask);

    const std::string packet = vt::standardPacket(vt::readFile(path));
    EXPECT_EQ(vt::xmpProperty(packet, ns::SEGMENT, "SegmentLeft"), "-6");
    const vt::PhotoRecords back = vt::readRecords(path);
    ASSERT_TRUE(back.complete());
    EXPECT_EQ(back.segment->segmentLeft, -6);
    EXPECT_EQ(vt::copy(back.segment->maskBuffer), newMask);
    EXPECT_EQ(vt::copy(back.buffers->maskBuffer), newMask);
    EXPECT_TRUE(back.buffers->jpsBuffer.isEmpty());
    EXPECT_EQ(vt::copy(back.depth->depthBuffer), newDepth);
    EXPECT_EQ(vt::copy(back.config->clearImage), clear);
    // Three payloads remain (mask, depth buffer, clear image): the rewrites replaced payloads and
    // added none.
    EXPECT_EQ(vt::customParts(vt::readFile(path)).size(), 3u);
}

// The depth record's pieces: numbers in the standard packet, the map from the extended
// packet (from the standard one only where another writer moved it there), the buffers
// from the payloads.
TEST_F(ParsersTest, DepthPiecesComeFromTheirPlaces) {
    Bytes map = vt::pattern(4000, 1), depthBuffer = vt::pattern(384, 2), debug = vt::pattern(37, 3);
    // The standard packet's GDepth Data holds the debug bytes, so its copy is easy to tell from
    // the extended one.
    const std::string standard = packetWith({{ns::REFOCUS, "CRefocus", "XmpDepthWidth", "640"},
                                             {ns::REFOCUS, "CRefocus", "XmpDepthHeight", "480"},
                                             {ns::GDEPTH, "GDepth", "Data", Base64::encode(debug.data(), 37)}});
    const std::string extended = packetWith({{ns::GDEPTH, "GDepth", "Data", Base64::encode(map.data(), 4000)}});
    CustomizedBufMap payloads = {{"DEPTHBF", vt::view(depthBuffer)}, {"DEBUGBF", vt::view(debug)}};
    {
        StereoDepthInfo depth;
        // With no extended packet, the map falls back to the standard packet's copy.
        StereoDepthInfoParser(vt::view(standard), StereoBuffer{}, &payloads, &depth).read();
        EXPECT_EQ(depth.depthMapWidth, 640);
        EXPECT_EQ(depth.depthMapHeight, 480);
        EXPECT_EQ(vt::copy(depth.depthMap), debug);  // the standard packet's copy: no extended one
        EXPECT_EQ(vt::copy(depth.depthBuffer), depthBuffer);
        EXPECT_EQ(vt::copy(depth.debugBuffer), debug);
        // With both copies, the extended packet's wins. The payloads are not given this time, but
        // the record's buffers from the first read are not checked again.
        StereoDepthInfoParser(vt::view(standard), vt::view(extended), nullptr, &depth).read();
        EXPECT_EQ(vt::copy(depth.depthMap), map);  // the extended packet's own first
    }
    // A rewrite with an empty map keeps the photo's; a new map replaces it.
    for (bool newMap : {false, true}) {
        Bytes other = vt::pattern(300, 9);
        StereoDepthInfo depth;
        if (newMap) depth.depthMap = vt::view(other);
        StereoDepthInfoParser parser(vt::view(standard), vt::view(extended), nullptr, &depth);
        parser.write();
        const Output out = serializeOf(parser);
        // The extended packet is serialized in both runs: with an empty map, the photo's copy is
        // kept in it.
        ASSERT_FALSE(out->extendedXmpBuf.isEmpty());
        StereoDepthInfo back;
        StereoDepthInfoParser(out->standardXmpBuf, out->extendedXmpBuf, nullptr, &back).read();
        EXPECT_EQ(vt::copy(back.depthMap), newMap ? other : map);
        // The new record's zero sizes overwrite the 640 and 480, because numbers are always
        // written.
        EXPECT_EQ(back.depthMapWidth, 0);  // numbers are always written
    }
    // Over the capture's operators, without an extended one: the map is not stored, and
    // nothing is said about it.
    std::unique_ptr<IMetaOperator> s(MetaOperatorFactory::getOperatorInstance(0, StereoBuffer{}, nullptr));
    // A standard operator (type 0) and a payload operator (type 1) over nothing, and no extended
    // operator.
    std::unique_ptr<IMetaOperator> c(MetaOperatorFactory::getOperatorInstance(1, StereoBuffer{}, nullptr));
    LogCapture log;
    StereoDepthInfo depth;
    depth.depthMap = vt::view(map);
    depth.depthBuffer = vt::view(depthBuffer);
    StereoDepthInfoParser parser(s.get(), nullptr, c.get(), &depth);
    parser.write();
    const Output out = serializeOf(parser);
    EXPECT_TRUE(out->extendedXmpBuf.isEmpty());
    // With no extended packet the map goes nowhere, not even into the standard packet.
    EXPECT_EQ(vt::xmpProperty(textOf(out->standardXmpBuf), ns::GDEPTH, "Data"), "<absent>");
    // The depth buffer still reaches the payload map the operator made.
    EXPECT_EQ(vt::copy(out->customizedBufMap->at("DEPTHBF")), depthBuffer);
    // Leaving the map out is expected here, so the depth parser logs nothing at all.
    for (const auto& e : log.entries()) EXPECT_NE(e.tag, kDepthTag) << e.text;
}

// Photos whose metadata is damaged read as records with zero or empty fields, never
// past their bytes, and are left as they were.
TEST_F(ParsersTest, DamagedMetadataReadsAsEmptyFields) {
    // SegmentX "abc" reads as 0, SegmentY's overflow clamps to INT32_MAX, FaceRatio "1e999" and
    // ConvOffset "nan" read as -1, and MetaBufferWidth "12.5" reads as 12.
    const std::string numbers = packetWith({{ns::SEGMENT, "CSegment", "SegmentX", "abc"},
                                            {ns::SEGMENT, "CSegment", "SegmentY", "99999999999"},
                                            {ns::REFOCUS, "CRefocus", "FaceRatio", "1e999"},
                                            {ns::REFOCUS, "CRefocus", "ConvOffset", "nan"},
                                            {ns::REFOCUS, "CRefocus", "MetaBufferWidth", "12.5"}});
    // One text has a character outside base64 and the other has a length that is not a multiple of
    // four; both decodes fail.
    const std::string badBase64 = packetWith({{ns::GIMAGE, "GImage", "Data", "not*base64"},
                                              {ns::GDEPTH, "GDepth", "Data", "QUJD="}});  // 5 characters
    // The 90000-byte JPSDATA payload is most of the file, so cutting the file in half lands inside
    // that payload.
    const Bytes valid = vt::packPhoto(vt::JpegBuilder::plain(), numbers, badBase64, {{"JPSDATA", vt::pattern(90000, 1)}});
    struct Case {
        const char* name;
        Bytes bytes;
        bool readable;
    } cases[] = {
        {"malformed numbers and base64", valid, true},
        {"not XML", vt::JpegBuilder().soi().app1Xmp("<x:xmpmeta><rdf:RDF").dqt().sosAndScan(10).bytes(), true},
        {"cut inside a payload", Bytes(valid.begin(), valid.begin() + valid.size() / 2), true},
        {"APP15 total larger than its parts",
         vt::JpegBuilder().soi().app15(1000, "JPSMASK", 0, vt::pattern(100, 2)).dqt().sosAndScan(10).bytes(), true},
        {"short APP15", vt::JpegBuilder().soi().segment(vt::kApp15, Bytes(9, 0x41)).dqt().sosAndScan(10).bytes(), true},
        {"empty file", Bytes(), false},
    };
    TempDir dir;
    const std::string path = dir.file("IMG_D.jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vt::writeFile(path, c.bytes);
        LogCapture log;
        const vt::PhotoRecords read = vt::readRecords(path);
        // Reading never writes: the file is unchanged, and no temporary or dump file is left
        // beside it.
        EXPECT_EQ(vt::readFile(path), c.bytes);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"IMG_D.jpg"}));
        if (!c.readable) {
            EXPECT_TRUE(read.none());
            continue;
        }
        ASSERT_TRUE(read.complete());
        EXPECT_TRUE(read.config->clearImage.isEmpty());
        EXPECT_TRUE(read.depth->depthMap.isEmpty());
        // Only the first case holds values worth checking; the others only have to read as empty.
        if (&c == &cases[0]) {
            // The GDepth Data error is logged twice because two records read that property.
            EXPECT_EQ(log.count(ANDROID_LOG_ERROR, "Vistrel/XmpMeta",
                                "<getPropertyBase64> Caught XMP_Error 4 : Invalid base 64 string\n, nameSpace = " +
                                    std::string(ns::GDEPTH) + ", propName = Data"),
                      2u);  // the depth read and the Google read
            EXPECT_EQ(read.segment->segmentX, 0);
            EXPECT_EQ(read.segment->segmentY, INT32_MAX);
            EXPECT_EQ(read.config->faceRatio, -1.0f);
            EXPECT_EQ(read.config->convOffset, -1.0f);
            EXPECT_EQ(read.depth->metaBufferWidth, 12);
            EXPECT_EQ(read.buffers->jpsBuffer.size, 90000u);
        }
        BufferManager::releaseAll();
    }
}

// Numbers are written and read the same way whatever the process's locale says.
TEST_F(ParsersTest, RecordNumbersIgnoreTheGlobalLocale) {
    // Comma decimals and dot grouping by threes: a locale-dependent conversion would write "0,5"
    // and "1.234.567" and could not read its own texts back.
    struct CommaNumbers : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // std::locale::global returns the previous locale, which is put back once the writing, reading
    // and toString are done.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    StereoConfigInfo config;
    config.faceRatio = 0.5f;
    config.jpsWidth = 1234567;
    StereoConfigInfoParser parser(StereoBuffer{}, {}, nullptr, &config);
    parser.write();
    const Output out = serializeOf(parser);
    const std::string s = textOf(out->standardXmpBuf);
    StereoConfigInfo back;
    StereoConfigInfoParser(vt::view(s), {}, nullptr, &back).read();
    // The text is taken while the locale is still set, so toString is checked under it too.
    const std::string text = back.toString();
    // Restored before the expectations, so their failure messages are formatted in the normal
    // locale.
    std::locale::global(saved);
    EXPECT_EQ(vt::xmpProperty(s, ns::REFOCUS, "FaceRatio"), "0.5");
    EXPECT_EQ(vt::xmpProperty(s, ns::REFOCUS, "JpsWidth"), "1234567");
    EXPECT_EQ(back.faceRatio, 0.5f);
    EXPECT_NE(text.find("\n    faceRatio = 0.5\n"), std::string::npos);
    EXPECT_NE(text.find("\n    jpsWidth  = 1234567\n"), std::string::npos);
}

// Without a record each parser still reads its metadata, warns and fills nothing; a
// write warns and stores nothing. With dumps on, each record's files carry its names.
TEST_F(ParsersTest, NullRecordsAndDumpsOfEachRecord) {
    struct Case {
        const char* tag;
        const char* record;
        std::function<IParser*()> make;
    } cases[] = {
        {"Vistrel/SegmentMaskInfoParser", "pSegmentMaskInfo",
         [] { return new SegmentMaskInfoParser(StereoBuffer{}, nullptr, nullptr); }},
        {"Vistrel/StereoBufferInfoParser", "pStereoBufferInfo",
         [] { return new StereoBufferInfoParser(static_cast<CustomizedBufMap*>(nullptr), nullptr); }},
        {kConfigTag, "pStereoConfigInfo",
         [] { return new StereoConfigInfoParser(StereoBuffer{}, StereoBuffer{}, nullptr, nullptr); }},
        {kDepthTag, "pStereoDepthInfo",
         [] { return new StereoDepthInfoParser(StereoBuffer{}, StereoBuffer{}, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::unique_ptr<IParser> parser(c.make());
        parser->read();
        parser->write();
        // Any map a parser made over the null map is freed with the output.
        const Output out = serializeOf(*parser);
        // Exactly one warning each for read and write: a second one would show a null record
        // reached twice.
        EXPECT_EQ(log.count(ANDROID_LOG_WARN, c.tag, std::string("<read> ") + c.record + " is null!"), 1u);
        EXPECT_EQ(log.count(ANDROID_LOG_WARN, c.tag, std::string("<write> ") + c.record + " is null!"), 1u);
    }
    // An operator-less stereo-buffer parser still copies and serializes nothing.
    StereoBufferInfo buffers;
    // With no operator at all, serialize gives empty buffers and no map.
    StereoBufferInfoParser bare(static_cast<IMetaOperator*>(nullptr), &buffers);
    bare.read();
    std::unique_ptr<SerializedInfo> none(bare.serialize());
    EXPECT_TRUE(none->standardXmpBuf.isEmpty() && none->extendedXmpBuf.isEmpty() && !none->customizedBufMap);

    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("dumpJps").c_str(), 0700), 0);
    DumpsOn dumpsOn(dir.path());
    Bytes b = vt::pattern(10, 1);
    SegmentMaskInfo segment;
    segment.debugDir = "IMG_5.jpg";
    segment.maskBuffer = vt::view(b);
    StereoBufferInfo stereo;
    stereo.debugDir = "IMG_5.jpg";
    // Chained assignment points both buffers at the same ten bytes; only the dump files are
    // checked.
    stereo.jpsBuffer = stereo.maskBuffer = vt::view(b);
    StereoConfigInfo config;
    config.debugDir = "IMG_5.jpg";
    config.ldcBuffer = config.clearImage = vt::view(b);
    StereoDepthInfo depth;
    depth.debugDir = "IMG_5.jpg";
    depth.depthBuffer = depth.depthMap = depth.debugBuffer = vt::view(b);
    // One map shared by all four writes, so the parsers store their payloads side by side.
    CustomizedBufMap map;
    SegmentMaskInfoParser(StereoBuffer{}, &map, &segment).write();
    StereoBufferInfoParser(&map, &stereo).write();
    StereoConfigInfoParser(StereoBuffer{}, StereoBuffer{}, &map, &config).write();
    StereoDepthInfoParser(StereoBuffer{}, StereoBuffer{}, &map, &depth).write();
    // For each record, one text file plus one raw file per non-empty buffer, named
    // <Record>_<field>_write.
    EXPECT_EQ(listDir(dir.file("dumpJps/IMG_5.jpg")),
              (std::vector<std::string>{
                  "SegmentMaskInfo_maskBuffer_write.raw", "SegmentMaskInfo_write.txt",
                  "StereoBufferInfo_jpsBuffer_write.raw", "StereoBufferInfo_maskBuffer_write.raw",
                  "StereoBufferInfo_write.txt", "StereoConfigInfo_clearImage_write.raw",
                  "StereoConfigInfo_ldcBuffer_write.raw", "StereoConfigInfo_write.txt",
                  "StereoDepthInfo_debugBuffer_write.raw", "StereoDepthInfo_depthBuffer_write.raw",
                  "StereoDepthInfo_depthMap_write.raw", "StereoDepthInfo_write.txt"}));
    EXPECT_EQ(vt::readFile(dir.file("dumpJps/IMG_5.jpg/StereoConfigInfo_write.txt")), vt::bytesOf(config.toString()));
}

// ---------------------------------------------------------------------------------------
// The capture.

const char kCaptureTag[] = "Vistrel/StereoCaptureInfoParser";

// A small main JPEG whose Exif segment comes first.
Bytes exifFirstJpeg() { return vt::JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(800).bytes(); }

// One capture in each switch state: the segments the photo gets, its image data, and
// every read of the library.
TEST_F(ParsersTest, CaptureWritesEveryRecordItDerives) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("dumpJps").c_str(), 0700), 0);
    DumpsOn dumpsOn(dir.path());
    // The Google depth switch, off then on, for the same inputs.
    for (bool gdepth : {false, true}) {
        SCOPED_TRACE(gdepth ? "switch on" : "switch off");
        vt::CaptureInputs in = vt::captureInputs(exifFirstJpeg());
        LogCapture log;
        const Bytes photo = vt::capturePhoto(in, gdepth);
        ASSERT_FALSE(photo.empty());
        const std::string segments = vt::layout(photo);
        // With the switch on, the clear image goes into the extended packet (EXT parts) and no
        // CLRIMAG payload is written; with it off, it is two CLRIMAG parts. JPSDATA and LDCDATA
        // are split in two either way.
        EXPECT_EQ(segments, gdepth ? "EXIF XMP EXT EXT C:DEBUGBF C:DEPTHBF C:JPSDATA C:JPSDATA C:JPSMASK C:LDCDATA "
                                     "C:LDCDATA DQT SOF0 DHT SOS"
                                   : "EXIF XMP C:CLRIMAG C:CLRIMAG C:DEBUGBF C:DEPTHBF C:JPSDATA C:JPSDATA C:JPSMASK "
                                     "C:LDCDATA C:LDCDATA DQT SOF0 DHT SOS");
        // The main image data stays as the camera gave it.
        EXPECT_EQ(vt::imageData(photo), vt::imageData(in.jpeg));
        // The face without a bottom edge is the only thing said.
        for (const auto& e : log.entries())
            EXPECT_TRUE(e.prio < ANDROID_LOG_WARN || e.text.find("<getFaceRect> error") == 0 ||
                        e.text.find("The member not found, property name = bottom") != std::string::npos)
                << e.tag << ": " << e.text;
        const std::string path = dir.file("IMG_C.jpg");
        vt::writeFile(path, photo);
        // Checks every read the library offers against the inputs.
        vt::expectCaptureReads(path, in, gdepth);
        // The capture's JSON configuration is dumped as text into the cap1 folder.
        EXPECT_EQ(vt::readFile(dir.file("dumpJps/cap1/StereoCaptureInfo_jsonConfigBuffer_write.txt")), in.json);
        BufferManager::releaseAll();
    }
}

// Without a configuration the photo still keeps the clear image, the depth buffer and the
// debug buffer (and the JPS and LDC data); nothing derived from the configuration is
// stored, the depth map neither.
TEST_F(ParsersTest, CaptureWithoutConfigurationKeepsTheBuffers) {
    TempDir dir;
    const std::string path = dir.file("IMG_E.jpg");
    for (bool gdepth : {false, true}) {
        SCOPED_TRACE(gdepth ? "switch on" : "switch off");
        vt::CaptureInputs in = vt::captureInputs(exifFirstJpeg());
        // An empty configuration: nothing is derived from it.
        in.json.clear();
        LogCapture log;
        vt::writeFile(path, vt::capturePhoto(in, gdepth));
        // The depth map's 192 bytes are named in the warning, so the log says what was dropped.
        EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kCaptureTag,
                                 "<writeInfo> no capture configuration: the depth map (192 bytes) is not stored"));
        const vt::PhotoRecords read = vt::readRecords(path);
        ASSERT_TRUE(read.complete());
        EXPECT_EQ(vt::copy(read.config->clearImage), in.clear);
        EXPECT_EQ(vt::copy(read.config->ldcBuffer), in.ldc);
        EXPECT_EQ(vt::copy(read.depth->depthBuffer), in.depthBuffer);
        EXPECT_EQ(vt::copy(read.depth->debugBuffer), in.debug);
        EXPECT_TRUE(read.depth->depthMap.isEmpty());
        EXPECT_EQ(vt::copy(read.buffers->jpsBuffer), in.jps);
        EXPECT_TRUE(read.buffers->maskBuffer.isEmpty());
        EXPECT_EQ(read.config->jpsWidth + read.config->dofLevel + read.depth->metaBufferWidth, 0);
        // The Google record is written empty: its numbers as 0, no texts and no images.
        EXPECT_EQ(read.google->toString(), GoogleStereoInfo().toString());
        const std::string packet = vt::standardPacket(vt::readFile(path));
        // Near is stored as "0" only when the switch is on; the empty Format is not stored either
        // way.
        EXPECT_EQ(vt::xmpProperty(packet, ns::GDEPTH, "Near"), gdepth ? "0" : "<absent>");
        EXPECT_EQ(vt::xmpProperty(packet, ns::GDEPTH, "Format"), "<absent>");
        // 23 characters: "EXIF " (5) + "XMP " (4) + "EXT " (4) + "C:CLRIMAG " (10). Without a
        // configuration the clear image stays a payload even with the switch on; with it off, the
        // prefix runs into the second CLRIMAG part.
        EXPECT_EQ(vt::layout(vt::readFile(path)).substr(0, 23),
                  gdepth ? "EXIF XMP EXT C:CLRIMAG " : "EXIF XMP C:CLRIMAG C:CL");
        BufferManager::releaseAll();
    }
}

// Configurations that are malformed or hostile, and a depth map shorter than its sizes:
// a clear log line, and a photo with everything that can still be made.
TEST_F(ParsersTest, CaptureSurvivesHostileConfigurations) {
    // 200000 nested brackets, deep enough to overflow a recursive parser's stack.
    std::string deep(200000, '[');
    // depthMapSize is the length handed to the capture. maskStored is true only where the
    // configuration stays valid, so a mask can still be made.
    struct Case {
        const char* name;
        std::string json;
        size_t depthMapSize;
        bool maskStored;
    } cases[] = {
        {"depth map shorter than its sizes", "", 191, true},
        {"wrong types",
         R"({"JPS_size":{"width":"128","height":[48]},"mask_info":{"width":8,"height":"4","mask":"all"},)"
         R"("face_detections":{"left":1},"focus_info":{"is_face":1},"depth_buffer_size":{"width":16.5,"height":12}})",
         192, false},
        {"huge sizes",
         R"({"mask_info":{"width":60000,"height":30000,"mask":[[0,2147483647],[2147483647,10]]},)"
         R"("depth_buffer_size":{"width":65536,"height":65536},"JPS_size":{"width":2147483647,"height":-5}})",
         192, false},
        {"negative sizes", R"({"mask_info":{"width":-8,"height":-4,"mask":[[1,2]]},"depth_buffer_size":{"width":-16,"height":-12}})",
         192, false},
        {"deep nesting", deep, 192, false},
        {"not JSON", "JPS_size: 128 x 48", 192, false},
        {"cut short", R"({"JPS_size":{"width":128,"height":48},"mask_info":{"width":8,"hei)", 192, false},
    };
    TempDir dir;
    const std::string path = dir.file("IMG_H.jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vt::CaptureInputs in = vt::captureInputs(exifFirstJpeg());
        // An empty json keeps the inputs' own valid configuration; only the first case does that,
        // since it breaks the depth map.
        if (!c.json.empty()) in.json = vt::bytesOf(c.json);
        // Exactly the bytes claimed, so that a read past them is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.depthMapSize]);
        std::copy(in.depthMap.begin(), in.depthMap.begin() + std::min(c.depthMapSize, in.depthMap.size()), exact.get());
        // The switch is on for this case's scope, so the capture tries to store the depth map.
        vt::ScopedGDepth gdepth(true);
        StereoCaptureInfo record = in.record();
        record.depthMap = StereoBuffer(exact.get(), static_cast<uint32_t>(c.depthMapSize));
        LogCapture log;
        StereoBuffer packed;
        Vistrel().writeStereoCaptureInfo(record, packed);
        ASSERT_FALSE(packed.isEmpty());
        vt::writeFile(path, vt::copy(packed));
        bool explained = false;
        for (const auto& e : log.entries())
            explained |= e.tag == kCaptureTag && e.prio == ANDROID_LOG_ERROR &&
                         e.text.find("<writeInfo> the depth map (" + std::to_string(c.depthMapSize) +
                                     " bytes) is not stored") == 0;
        EXPECT_TRUE(explained);
        const vt::PhotoRecords read = vt::readRecords(path);
        ASSERT_TRUE(read.complete());
        // The map is dropped, but the rest of the Google record, the clear image and the buffers
        // are still written.
        EXPECT_TRUE(read.google->depthMap.isEmpty());
        EXPECT_EQ(read.google->depthFormat, "RangeInverse");
        EXPECT_EQ(vt::copy(read.google->clearImage), in.clear);
        EXPECT_EQ(vt::copy(read.config->clearImage), in.clear);
        EXPECT_EQ(vt::copy(read.depth->depthBuffer), in.depthBuffer);
        EXPECT_EQ(vt::copy(read.buffers->jpsBuffer), in.jps);
        EXPECT_EQ(read.buffers->maskBuffer.isEmpty(), !c.maskStored);
        EXPECT_EQ(vt::imageData(vt::readFile(path)), vt::imageData(in.jpeg));
        BufferManager::releaseAll();
    }
}

// The switch is read when the parser is made; turning it afterwards changes nothing for
// that capture.
TEST_F(ParsersTest, CaptureReadsTheSwitchOnce) {
    for (bool atConstruction : {false, true}) {
        vt::CaptureInputs in = vt::captureInputs(exifFirstJpeg());
        StereoCaptureInfo record = in.record();
        std::unique_ptr<IParser> parser;
        {
            // The switch holds only while the parser is made; flipped is set to the opposite
            // before write.
            vt::ScopedGDepth gdepth(atConstruction);
            parser.reset(ParserFactory::getParserInstance(ParserFactory::STEREO_CAPTURE_INFO, &record, {}, {}, nullptr));
        }
        vt::ScopedGDepth flipped(!atConstruction);
        ASSERT_NE(parser, nullptr);
        // The capture parser has nothing to read.
        parser->read();  // does nothing
        parser->write();
        const Output out = serializeOf(*parser);
        const std::string standard = textOf(out->standardXmpBuf);
        // The extended packet is made only when the switch was on at construction.
        EXPECT_EQ(out->extendedXmpBuf.isEmpty(), !atConstruction);
        EXPECT_EQ(vt::xmpProperty(standard, ns::GDEPTH, "Format"), atConstruction ? "RangeInverse" : "<absent>");
        EXPECT_EQ(vt::xmpProperty(standard, ns::GDEPTH, "Mime"), atConstruction ? "image/png" : "<absent>");
        // Six significant digits of the inputs' blur value.
        EXPECT_EQ(vt::xmpProperty(standard, ns::GFOCUS, "BlurAtInfinity"), atConstruction ? "0.0552341" : "<absent>");
        // The clear image is a payload only when the switch was off; with it on, it goes into the
        // extended packet.
        EXPECT_EQ(out->customizedBufMap->count("CLRIMAG"), atConstruction ? 0u : 1u);
        if (atConstruction) {
            const std::string extended = textOf(out->extendedXmpBuf);
            EXPECT_EQ(Base64::encode(in.clear.data(), in.clear.size()),
                      vt::xmpProperty(extended, ns::GIMAGE, "Data"));
            EXPECT_EQ(vt::xmpProperty(extended, ns::GDEPTH, "Data").substr(0, 8), "iVBORw0K");  // PNG signature
            EXPECT_EQ(vt::xmpProperty(extended, ns::GDEPTH, "Near"), "<absent>");
        }
        BufferManager::releaseAll();
    }
    // Without a capture record nothing is written.
    std::unique_ptr<IParser> none(ParserFactory::getParserInstance(ParserFactory::STEREO_CAPTURE_INFO, nullptr, {}, {},
                                                                   nullptr));
    // A null capture record writes nothing: an empty map and no refocus property.
    none->write();
    const Output out = serializeOf(*none);
    EXPECT_TRUE(out->customizedBufMap->empty());
    EXPECT_EQ(vt::xmpProperty(textOf(out->standardXmpBuf), ns::REFOCUS, "DOF"), "<absent>");
}

TEST_F(ParsersTest, CaptureFacesSkipIncompleteRectangles) {
    LogCapture log;
    // A null JSON parser and a face count of 0 are both refused with a warning, hence the two
    // below.
    EXPECT_EQ(StereoCaptureInfoParser::prepareFdInfo(nullptr, 3), nullptr);
    const Bytes config = vt::captureConfig();
    StereoInfoJsonParser json(StereoBuffer(const_cast<uint8_t*>(config.data()), static_cast<uint32_t>(config.size())));
    EXPECT_EQ(StereoCaptureInfoParser::prepareFdInfo(&json, 0), nullptr);
    EXPECT_EQ(log.count(ANDROID_LOG_WARN, kCaptureTag, "<prepareFdInfo> invalid params!!"), 2u);
    // Three faces requested but two returned: the configuration's face without a bottom edge is
    // skipped.
    std::unique_ptr<std::vector<FaceDetectionInfo*>> faces(StereoCaptureInfoParser::prepareFdInfo(&json, 3));
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->size(), 2u);
    EXPECT_EQ((*faces)[0]->toString(), (FaceDetectionInfo{1, 2, 3, 4, 90}.toString()));
    EXPECT_EQ((*faces)[1]->toString(), (FaceDetectionInfo{9, 10, 11, 12, 270}.toString()));
    // The vector is owned by the unique_ptr, and its faces are deleted here one by one.
    for (FaceDetectionInfo* face : *faces) delete face;
}

}  // namespace
