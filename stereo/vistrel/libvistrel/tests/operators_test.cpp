// Metadata operators: XmpMeta over the toolkit (errors caught and logged), the XMP
// operator's destinations and filters, struct fields and array items, base64 values
// through the bounded codec, the customized payload map and its ownership.
#include <android/log.h>
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <memory>

#include "TempDir.h"
#include "meta/CustomizedMetaOperator.h"
#include "meta/MetaOperatorFactory.h"
#include "meta/XmpMeta.h"
#include "meta/XmpMetaOperator.h"
#include "meta/XmpPacketScan.h"
#include "util/Base64.h"

using namespace stereo;
using hostplatform::testing::LogCapture;
using stereo::testing::Bytes;
namespace vt = stereo::testing;

namespace {

// Exercises the metadata layer through its public calls: XmpMeta reads and writes simple
// properties, struct fields, array items and base64 values through the XMP toolkit, and turns
// toolkit exceptions into false returns and error logs tagged with the method name.
// XmpMetaOperator takes a DataCollections and, on read() or write(), moves values between its
// items and one packet. XmpPacketScan checks a packet's depth, siblings, lookups, namespaces and
// bytes before the toolkit parses it, and a packet it refuses reads as absent. The customized
// operator moves buffers through a name-keyed map that it either borrows from the caller or
// creates.
const char kNs[] = "urn:vistrel-test:ops/";
const char kPrefix[] = "VtOps";
const char kMetaTag[] = "Vistrel/XmpMeta";

using Map = std::map<std::string, StereoBuffer>;

// Both the item and its namespace item get the same dest. The value defaults to empty, and write()
// skips empty values, so a call without a value gives an item that is read but never written.
SimpleItem simple(int32_t dest, const std::string& name, const std::string& value = "") {
    SimpleItem item;
    item.dest = dest;
    item.nameSpaceItem = {dest, kNs, kPrefix};
    item.name = name;
    item.value = value;
    return item;
}


// The packet an operator serializes, as text; the map is the caller's.
std::string serialized(IMetaOperator& op) {
    // The "XMP" entry holds the packet bytes. A missing entry returns placeholder text instead of
    // dereferencing end(), so a bad operator fails an EXPECT with readable output rather than
    // crashing.
    std::unique_ptr<Map> map(op.serialize());
    const auto it = map->find("XMP");
    if (it == map->end()) return "<no XMP>";
    // The buffer carries a size and no terminator, so the string is built from data and size
    // together.
    return std::string(reinterpret_cast<char*>(it->second.data), it->second.size);
}

// A packet holding the given simple properties of the test namespace.
std::string packetWith(const std::vector<std::pair<std::string, std::string>>& properties) {
    // An XmpMeta over an empty buffer starts a new packet. The namespace is registered before any
    // set, because the toolkit rejects an unregistered URI with error 101, as
    // ToolkitErrorsAreCaughtAndLogged shows. Values are stored as raw text, which lets the base64
    // test plant malformed strings.
    XmpMeta meta(StereoBuffer{});
    meta.registerNamespace(kNs, kPrefix);
    for (const auto& p : properties) meta.setPropertyString(kNs, p.first, p.second);
    std::string text;
    meta.serialize(&text);
    return text;
}

using OperatorsTest = vt::ArenaTest;

// Each item carries a dest, and the collection's dest chooses which items an operator handles. The
// nullptr in the list must be passed over on both read and write.
TEST_F(OperatorsTest, XmpOperatorServesOnlyItsDestinationAndSkipsNullItems) {
    const std::string packet = packetWith({{"A", "1"}, {"B", "2"}});
    SimpleItem a = simple(DEST_STANDARD_XMP, "A", "old"), b = simple(DEST_EXTENDED_XMP, "B", "old");
    SimpleItemList list = {&a, nullptr, &b};
    for (int32_t dest : {DEST_STANDARD_XMP, DEST_EXTENDED_XMP}) {
        // The previous pass wrote "9" into these items, so both are reset to "old". An item
        // outside this destination must still read "old" afterwards.
        a.value = b.value = "old";
        DataCollections collections;
        collections.dest = dest;
        collections.simpleValues = &list;
        // A new operator is built from the same source packet on each pass, so the extended pass
        // never sees what the standard pass wrote. Example for the standard pass: A reads "1", B
        // stays "old"; after write the packet holds A=9 and B=2.
        XmpMetaOperator op(vt::view(packet));
        op.setData(&collections);
        op.read();
        EXPECT_EQ(a.value, dest == DEST_STANDARD_XMP ? "1" : "old");
        EXPECT_EQ(b.value, dest == DEST_EXTENDED_XMP ? "2" : "old");
        // Writing a new value goes into this destination's packet only.
        a.value = b.value = "9";
        op.write();
        const std::string written = serialized(op);
        XmpMeta back(vt::view(written));
        std::string value;
        ASSERT_TRUE(back.getPropertyString(kNs, "A", &value));
        EXPECT_EQ(value, dest == DEST_STANDARD_XMP ? "9" : "1");
        ASSERT_TRUE(back.getPropertyString(kNs, "B", &value));
        EXPECT_EQ(value, dest == DEST_EXTENDED_XMP ? "9" : "2");
    }
}

// The first item has no value and a namespace that was never registered. The later fieldPath check
// shows that write() never registered that namespace, which means the empty item was skipped
// entirely and did not merely lose its value.
TEST_F(OperatorsTest, WriteStoresOnlyValuesAndSerializesACompactPacket) {
    const std::string unused = "urn:vistrel-test:never-registered/";
    SimpleItem empty = simple(DEST_STANDARD_XMP, "Empty");
    empty.nameSpaceItem = {DEST_STANDARD_XMP, unused, "VtNever"};
    SimpleItem one = simple(DEST_STANDARD_XMP, "A", "1");
    SimpleItemList list = {&empty, &one};
    DataCollections collections;
    collections.simpleValues = &list;
    // Factory type 0 gives an operator whose serialize() puts its packet under "XMP", which
    // serialized() requires. An empty source buffer means the packet starts empty.
    std::unique_ptr<IMetaOperator> op(MetaOperatorFactory::getOperatorInstance(0, StereoBuffer{}, nullptr));
    op->setData(&collections);
    op->write();
    const std::string packet = serialized(*op);
    // A compact packet has no xpacket wrapper. It starts directly with the x:xmpmeta element.
    EXPECT_EQ(packet.find("<?xpacket"), std::string::npos);
    EXPECT_NE(packet.find("xmlns:VtOps=\"urn:vistrel-test:ops/\""), std::string::npos) << packet;
    EXPECT_NE(packet.find("VtOps:A=\"1\""), std::string::npos) << packet;
    EXPECT_EQ(packet.find("Empty"), std::string::npos);
    // The empty item's namespace was never registered.
    std::string path;
    int error = 0;
    // The check uses a new empty toolkit object and not the operator's own, so it depends on
    // namespace registration reaching beyond a single packet.
    EXPECT_FALSE(XmpToolkit::fieldPath(XmpToolkit::newEmpty(), "S", unused, "F", &path, &error));
    EXPECT_EQ(error, XmpToolkit::UNREGISTERED_NAMESPACE);
    // An object without properties still serializes to a packet.
    std::unique_ptr<IMetaOperator> bare(MetaOperatorFactory::getOperatorInstance(0, StereoBuffer{}, nullptr));
    // This operator gets no setData() and no write(), yet serialize() still returns an x:xmpmeta
    // element.
    EXPECT_NE(serialized(*bare).find("x:xmpmeta"), std::string::npos);
}

// Sizes 1, 2 and 3 cover each padding case. 57 bytes encode to exactly 76 characters and 58 bytes
// to 80, which tests a common line-length boundary; 100000 bytes tests a large value.
TEST_F(OperatorsTest, Base64PropertiesRoundTripAndRefuseMalformedText) {
    // Three bytes stored as base64 read back as a three-byte arena buffer.
    {
        // The text is stored as it stands, so the operator must decode it, not copy the
        // characters.
        const std::string packet = packetWith({{"Data", "AQID"}});
        BufferItem item;
        item.nameSpaceItem = {0, kNs, kPrefix};
        item.name = "Data";
        BufferItemList list = {&item};
        DataCollections collections;
        collections.bufferItems = &list;
        XmpMetaOperator op(vt::view(packet));
        op.setData(&collections);
        op.read();
        EXPECT_EQ(vt::copy(item.value), (Bytes{1, 2, 3}));
    }
    for (size_t size : {1, 2, 3, 57, 58, 76, 100000}) {
        // The seed equals the size, so no two cases share content.
        Bytes data = vt::pattern(size, static_cast<uint32_t>(size));
        XmpMeta meta(StereoBuffer{});
        meta.registerNamespace(kNs, kPrefix);
        StereoBuffer in = vt::view(data);
        meta.setPropertyBase64(kNs, "Data", in);
        std::string packet;
        meta.serialize(&packet);
        XmpMeta back(vt::view(packet));
        StereoBuffer out;
        ASSERT_TRUE(back.getPropertyBase64(kNs, "Data", out)) << size;
        EXPECT_EQ(vt::copy(out), data) << size;
    }
    struct Bad {
        const char* text;
    } bad[] = {{"abc"}, {"ab=c"}, {"a==="}, {"ab!c"}, {"YQ==YQ=="}, {"===="}, {"\xC3\xA9QID"}};
    for (const Bad& b : bad) {
        const std::string packet = packetWith({{"Data", b.text}});
        XmpMeta meta(vt::view(packet));
        uint8_t marker = 0;
        // out points at a local marker byte. After a failed decode it must still point there,
        // which shows that a rejected value never replaces the caller's buffer with a partial
        // result.
        StereoBuffer out(&marker, 1);
        LogCapture log;
        EXPECT_FALSE(meta.getPropertyBase64(kNs, "Data", out)) << b.text;
        EXPECT_EQ(out.data, &marker);
        // The log text must match exactly: toolkit error 4, its message with the newline, then the
        // namespace and property name.
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kMetaTag,
                                 "<getPropertyBase64> Caught XMP_Error 4 : Invalid base 64 string\n, nameSpace = "
                                 "urn:vistrel-test:ops/, propName = Data"))
            << b.text;
    }
    // A missing property is not treated as a toolkit error. The only log is the plain "can not get
    // property", and texts() must hold that one entry and nothing else.
    XmpMeta meta(StereoBuffer{});
    StereoBuffer out;
    LogCapture log;
    EXPECT_FALSE(meta.getPropertyBase64(kNs, "Missing", out));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"can not get property"}));
}

// The decoder reads exactly the bytes it is given (no terminating NUL) and allocates the
// decoded size once.
TEST(Base64Test, RoundTripsAndMalformedInputOverExactBuffers) {
    // Sizes 0 to 199 hit every remainder modulo three many times. Size 0 encodes to empty text,
    // and decoding that must still return true.
    for (size_t size = 0; size < 200; ++size) {
        const Bytes data = vt::pattern(size, 7);
        const std::string text = Base64::encode(data.data(), data.size());
        // The text is copied into a byte vector sized to the encoded length, so nothing past the
        // last character is readable as a terminator.
        const Bytes exact(text.begin(), text.end());
        StereoBuffer out;
        ASSERT_TRUE(Base64::decode(reinterpret_cast<const char*>(exact.data()), exact.size(), out)) << size;
        EXPECT_EQ(vt::copy(out), data) << size;
    }
    // Besides length and padding faults, the list has an embedded NUL (the explicit length keeps
    // it), the URL-safe '-' and '_', spaces, and bytes above 0x7F.
    const std::vector<std::string> malformed = {
        "A", "AB", "ABC", "ABCDE", "AB=D", "A=CD", "=BCD", "AB==C", "ABC=D===", std::string("AB\0D", 4), "AB-D", "AB_D",
        "AB CD E", "YWJj\x80", std::string(4, '\xFF'), "Y W J j =", "YWJ==", "YWJjZA===",
    };
    for (const std::string& m : malformed) {
        const Bytes exact(m.begin(), m.end());
        uint8_t marker = 0;
        StereoBuffer out(&marker, 1);
        EXPECT_FALSE(Base64::decode(reinterpret_cast<const char*>(exact.data()), exact.size(), out)) << m;
        EXPECT_EQ(out.data, &marker) << m;
    }
    // This is a plain TEST with no arena fixture, so the buffers that decode allocated are
    // released here explicitly.
    BufferManager::releaseAll();
}

// The field namespace's URI is the string "VtFD", which is also its preferred prefix.
TEST_F(OperatorsTest, StructFieldsUseTheRegisteredPrefixAndArraysTheirIndex) {
    const std::string structNs = "urn:vistrel-test:struct/", fieldNs = "VtFD";
    // Another URI takes the field namespace's preferred prefix first.
    ASSERT_TRUE(XmpToolkit::init());
    // Another URI registers "VtFD" first, so the field namespace can't have that prefix. The
    // toolkit assigns "VtFD_1_" instead, and writing and reading must both use the prefix that was
    // registered, not the one that was asked for.
    XmpToolkit::registerNamespace("urn:vistrel-test:squatter/", "VtFD", nullptr);
    StructItem field;
    field.structNameSpace = {0, structNs, "VtStruct"};
    field.fieldNameSpace = {0, fieldNs, "VtFD"};
    field.structName = "FDInfo0";
    field.fieldName = "FaceLeft";
    field.value = "-5";
    StructItemList list = {&field};
    DataCollections collections;
    collections.structItems = &list;
    XmpMetaOperator writer(StereoBuffer{});
    writer.setData(&collections);
    writer.write();
    const std::string packet = serialized(writer);
    EXPECT_NE(packet.find("xmlns:VtFD_1_=\"VtFD\""), std::string::npos) << packet;
    // The value is cleared so that only read() can restore the "-5".
    field.value.clear();
    XmpMetaOperator reader(vt::view(packet));
    reader.setData(&collections);
    reader.read();
    EXPECT_EQ(field.value, "-5");

    // A Seq written by hand with items "a" and "b". XMP array indexes start at 1, so index 2 is
    // "b".
    const std::string seq =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:VtOps='urn:vistrel-test:ops/'><VtOps:List><rdf:Seq><rdf:li>a</rdf:li>"
        "<rdf:li>b</rdf:li></rdf:Seq></VtOps:List></rdf:Description></rdf:RDF></x:xmpmeta>";
    XmpMeta meta(vt::view(seq));
    ArrayItem item;
    item.nameSpaceItem = {0, kNs, kPrefix};
    item.arrayName = "List";
    // This item and its collection are not used until the operator part at the end. The index is
    // the position the operator writes to.
    item.index = 2;
    ArrayItemList items = {&item};
    DataCollections arrays;
    arrays.arrayItems = &items;
    std::string value;
    EXPECT_TRUE(meta.getArrayItem(kNs, "List", 2, &value));
    EXPECT_EQ(value, "b");
    meta.setArrayItem(kNs, "List", 1, "z");
    EXPECT_TRUE(meta.getArrayItem(kNs, "List", 1, &value));
    EXPECT_EQ(value, "z");
    LogCapture log;
    // Index 9 past the end returns false without logging anything. Index 0 is a malformed path,
    // and it is logged as toolkit error 102.
    EXPECT_FALSE(meta.getArrayItem(kNs, "List", 9, &value));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(meta.getArrayItem(kNs, "List", 0, &value));
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kMetaTag,
                             "<getArrayItem> Caught XMP_Error 102 : Bad XPath\n, nameSpace = urn:vistrel-test:ops/, "
                             "arrayName = List, index = 0"));
    // Setting an item in a missing array gives Bad XPath. Setting index 5 in a two-item array
    // gives error 104. Neither call throws out of setArrayItem.
    meta.setArrayItem(kNs, "Nothing", 1, "v");
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kMetaTag,
                             "<setArrayItem> Caught XMP_Error 102 : Bad XPath\n, nameSpace = urn:vistrel-test:ops/, "
                             "arrayName = Nothing, index = 1, itemValue = v"));
    meta.setArrayItem(kNs, "List", 5, "v");
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kMetaTag,
                             "<setArrayItem> Caught XMP_Error 104 : Index out of array bounds\n, nameSpace = "
                             "urn:vistrel-test:ops/, arrayName = List, index = 5, itemValue = v"));
    // Through the operator: only items with a value are written, at their index.
    XmpMetaOperator op(StereoBuffer{});
    op.setData(&arrays);
    item.value = "c";
    op.write();  // the array does not exist in an empty packet: logged, nothing stored
    // The array's name must be absent from the output, not merely its item.
    EXPECT_EQ(serialized(op).find("VtOps:List"), std::string::npos);
}

// An item of a language alternative named by its language (dc:title's x-default item, as
// a title edit sets it) is made where the packet lacks it or its array: the array as
// XMP's standard language alternative. A property of another shape is left alone.
TEST_F(OperatorsTest, ALanguageItemIsMadeWhereItsAlternativeIsMissing) {
    const std::string dc = "http://purl.org/dc/elements/1.1/";
    // Wraps the given elements in an rdf:Description that declares dc, so each case differs only
    // in its dc:title content.
    const auto packet = [](const std::string& description) {
        return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
               "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'>" +
               description + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    };
    struct Case {
        const char* what;
        std::string packet;
        bool set;
        // The fragments are searched in order, each after the previous match. An empty list checks
        // nothing but the read-back.
        std::vector<std::string> items;  // what the written packet holds, in order
    };
    const Case cases[] = {
        {"no packet", "", true, {"<rdf:Alt>", "<rdf:li xml:lang=\"x-default\">New</rdf:li>"}},
        {"no title", packet("<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>"), true,
         {"<rdf:li>A</rdf:li>", "<rdf:Alt>", "<rdf:li xml:lang=\"x-default\">New</rdf:li>"}},
        // The one other language follows the default, as the toolkit sets a default text.
        {"a title in another language only",
         packet("<dc:title><rdf:Alt><rdf:li xml:lang='de'>Alt</rdf:li></rdf:Alt></dc:title>"), true,
         {"<rdf:Alt>", "<rdf:li xml:lang=\"x-default\">New</rdf:li>", "<rdf:li xml:lang=\"de\">New</rdf:li>"}},
        {"a title", packet("<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li></rdf:Alt></dc:title>"),
         true, {"<rdf:Alt>", "<rdf:li xml:lang=\"x-default\">New</rdf:li>"}},
        {"a title that is a struct",
         packet("<dc:title rdf:parseType='Resource'><dc:description>D</dc:description></dc:title>"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimpleItem title;
        title.nameSpaceItem = {DEST_STANDARD_XMP, dc, "dc"};
        // The name is an XPath with a language selector, so the toolkit creates or updates the
        // x-default item of the dc:title alternative.
        title.name = "title[?xml:lang='x-default']";
        title.value = "New";
        SimpleItemList items = {&title};
        DataCollections collections;
        collections.simpleValues = &items;
        // "No packet" gives the writer an empty buffer, so it starts a packet from scratch.
        XmpMetaOperator writer(c.packet.empty() ? StereoBuffer{} : vt::view(c.packet));
        writer.setData(&collections);
        writer.write();
        const std::string written = serialized(writer);
        size_t at = 0;
        for (const std::string& item : c.items) {
            // Starting each search where the last match began forces the fragments to appear in
            // the listed order.
            at = written.find(item, at);
            EXPECT_NE(at, std::string::npos) << item << " in " << written;
        }
        title.value.clear();
        XmpMetaOperator reader(vt::view(written));
        reader.setData(&collections);
        reader.read();
        // For the struct-shaped title, write leaves the property as it was, so the read finds no
        // "New" and set is false.
        EXPECT_EQ(title.value == "New", c.set) << written;
    }
}

TEST_F(OperatorsTest, ToolkitErrorsAreCaughtAndLogged) {
    // Records the trace sections that are begun, so the test can check which parses ran and that
    // every section ended.
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
    LogCapture log;
    const std::string broken = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF";
    XmpMeta first(vt::view(broken));
    // The pointer-and-length constructor also receives a negative length and a null pointer.
    // Neither may throw or crash.
    XmpMeta second(broken.data(), static_cast<int>(broken.size()));
    XmpMeta negative(broken.data(), -5);
    XmpMeta none(nullptr, 10);
    EXPECT_TRUE(log.entries().empty());  // packets are parsed on first use
    std::string value;
    for (XmpMeta* meta : {&first, &second, &negative, &none}) EXPECT_FALSE(meta->getPropertyString(kNs, "A", &value));
    // Each failed parse logs once under the constructor's own tag, even though getPropertyString
    // was called on each object. Together with the three begun sections below, these exact counts
    // pin how the four constructions reach the parser.
    EXPECT_EQ(log.count(ANDROID_LOG_ERROR, kMetaTag, "<XmpMeta1> Caught XMP_Error 201 : XML parsing failure\n"), 1u);
    EXPECT_EQ(log.count(ANDROID_LOG_ERROR, kMetaTag, "<XmpMeta2> Caught XMP_Error 201 : XML parsing failure\n"), 1u);
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{"XmpMeta-ParseFromBuffer1", "XmpMeta-ParseFromBuffer2",
                                                       "XmpMeta-ParseFromBuffer2"}));
    // An object whose parse failed keeps failing on later calls of other kinds.
    EXPECT_FALSE(second.getStructField(kNs, "S", kNs, "F", &value));
    log.clear();
    // An empty property name is a bad path, error 102. The log still shows the empty name between
    // its separators.
    first.setPropertyString(kNs, "", "x");
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kMetaTag,
                             "<setPropertyString> Caught XMP_Error 102 : Bad XPath\n, nameSpace = "
                             "urn:vistrel-test:ops/, propName = , propValue = x"));
    EXPECT_FALSE(first.getPropertyString("urn:vistrel-test:unregistered/", "A", &value));
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kMetaTag,
                             "<getPropertyString> Caught XMP_Error 101 : Unregistered schema namespace URI\n, "
                             "nameSpace = urn:vistrel-test:unregistered/, propName = A"));
    EXPECT_FALSE(first.getStructField(kNs, "S", "urn:vistrel-test:unregistered/", "F", &value));
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kMetaTag,
                             "<getStructField> Caught XMP_Error 101 : Unregistered schema namespace URI\n, "
                             "nameSpace = urn:vistrel-test:ops/, structName = S, fieldNS = "
                             "urn:vistrel-test:unregistered/, fieldName = F"));
    first.setStructField(kNs, "S", "urn:vistrel-test:unregistered/", "F", "v");
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kMetaTag,
                             "<setStructField> Caught XMP_Error 101 : Unregistered schema namespace URI\n, "
                             "nameSpace = urn:vistrel-test:ops/, structName = S, fieldNS = "
                             "urn:vistrel-test:unregistered/, fieldName = F, fieldValue = v"));
    // Every section that was begun also ended, including on the paths where the toolkit threw.
    EXPECT_TRUE(trace.balanced());
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    // Reserving once up front avoids regrowth for counts such as the 50000 array items below.
    out.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// `depth` elements nested in one another.
std::string nested(int depth) { return repeated("<a>", depth) + repeated("</a>", depth); }

// A packet whose first property is VtOps:Probe, then `count` more distinct properties
// written as elements.
std::string manyProperties(int count) {
    // Probe comes first and directly under the description, so it can be read whatever follows, as
    // long as the scan accepts the packet.
    std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                         "rdf:about=\"\" xmlns:VtOps=\"urn:vistrel-test:ops/\"><VtOps:Probe>1</VtOps:Probe>";
    for (int i = 0; i < count; ++i)
        packet += "<VtOps:P" + std::to_string(i) + ">v</VtOps:P" + std::to_string(i) + ">";
    return packet + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The probe property of manyProperties nested `depth` structs deep.
std::string deepPacket(int depth) {
    // Probe sits before the nested structs and not inside them. The packet already has three
    // enclosing elements, so deepPacket(200) nests 203 levels and deepPacket(300) nests 303, on
    // either side of the 256-level limit.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:VtOps=\"urn:vistrel-test:ops/\"><VtOps:Probe>1</VtOps:Probe>" +
           repeated("<VtOps:S rdf:parseType=\"Resource\">", depth) + repeated("</VtOps:S>", depth) +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

TEST(XmpPacketScanTest, LimitsAndWhatTheyCount) {
    using V = XmpPacketScan::Verdict;
    // The closing tag is left off so that each case can append one more child, or none.
    const std::string children = "<r>" + repeated("<e/>", 8192);     // 8192 properties of r
    const std::string attributes = "<r" + repeated(" a=\"v\"", 8192);  // 8192 properties of r
    // Four parents of 4096 properties: as many lookups as one parent of 8192, nearly.
    const std::string fourParents = "<r>" + repeated("<s>" + repeated("<e/>", 4096) + "</s>", 4);
    std::string namespaces = "<r";
    // Each declaration binds a different prefix and URI, so 1024 distinct namespaces are counted.
    // The case that repeats one declaration 5000 times shows that only distinct ones count.
    for (int i = 0; i < 1024; ++i) namespaces += " xmlns:n" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    const struct {
        const char* name;
        std::string packet;
        V verdict;
    } cases[] = {
        {"256 levels", nested(256), V::Accepted},
        {"257 levels", nested(257), V::TooDeep},
        {"empty elements do not nest", repeated("<a/>", 4000), V::Accepted},
        {"8192 children", children + "</r>", V::Accepted},
        {"8193 children", children + "<e/></r>", V::TooManySiblings},
        {"8192 attributes", attributes + "/>", V::Accepted},
        {"8193 attributes", attributes + " a=\"v\"/>", V::TooManySiblings},
        {"attributes and children of one element together",
         "<r" + repeated(" a=\"v\"", 4096) + ">" + repeated("<e/>", 4097) + "</r>", V::TooManySiblings},
        {"namespace declarations, rdf:about, rdf:parseType and xml:lang are no property",
         attributes + " xmlns=\"u\" xmlns:a=\"u\" rdf:about=\"\" rdf:parseType=\"Resource\" xml:lang=\"x\"/>", V::Accepted},
        {"array items are no property", "<r>" + repeated("<rdf:li/>", 50000) + "</r>", V::Accepted},
        {"items of another prefix are", "<r>" + repeated("<R:li/>", 8193) + "</r>", V::TooManySiblings},
        {"descriptions are no property", "<rdf:RDF>" + repeated("<rdf:Description/>", 20000) + "</rdf:RDF>",
         V::Accepted},
        {"8192 properties over the descriptions",
         "<rdf:RDF>" + repeated("<rdf:Description a=\"v\"/>", 4096) + repeated("<rdf:Description><p/></rdf:Description>", 4096),
         V::Accepted},
        {"8193 properties over the descriptions",
         "<rdf:RDF>" + repeated("<rdf:Description a=\"v\"/>", 4096) + repeated("<rdf:Description><p/></rdf:Description>", 4097),
         V::TooManySiblings},
        {"children of rdf:RDF that are no description", "<rdf:RDF>" + repeated("<rdf:Other/>", 8193) + "</rdf:RDF>",
         V::TooManySiblings},
        {"descriptions under another prefix for RDF",
         "<R:RDF>" + repeated("<R:Description a=\"v\"/>", 8193) + "</R:RDF>", V::TooManySiblings},
        {"four parents of 4096", fourParents + "</r>", V::Accepted},
        {"five parents of 4096", fourParents + "<s>" + repeated("<e/>", 4096) + "</s></r>", V::TooManyLookups},
        {"1024 namespaces", namespaces + "/>", V::Accepted},
        {"1025 namespaces", namespaces + " xmlns:n=\"urn:n\"/>", V::TooManyNamespaces},
        {"one namespace declared again and again", "<r>" + repeated("<e xmlns:a=\"urn:a\"/>", 5000) + "</r>",
         V::Accepted},
        {"quoted '/>' and '>' do not end a tag", repeated("<a b='/>' c=\"x>y\">", 300), V::TooDeep},
        {"markup inside comments, CDATA and instructions", repeated("<!-- <a> --><![CDATA[<a>]]><?pi <a>?>", 300) +
                                                                "<r/>",
         V::Accepted},
        {"end tags close", repeated(nested(200), 20), V::Accepted},
        {"a document type", "<!DOCTYPE x [<!ENTITY e \"<a>\">]><r>&e;</r>", V::Declaration},
        {"UTF-16 without a byte order mark", std::string("<\0r\0/\0>\0", 8), V::NotUtf8},
        {"UTF-16 with a byte order mark", std::string("\xFF\xFE<\0r\0", 6), V::NotUtf8},
        {"UTF-8 followed by a NUL", std::string("<r/>\0", 5), V::Accepted},
        {"cut inside a tag", "<a><b c=\"", V::Accepted},
        {"TAB, LF and CR", "<r a=\"\t\">\r\n</r>", V::Accepted},
        {"UTF-8 of two, three and four bytes", "\xEF\xBB\xBF<r a=\"\xC3\xA9\xC2\x85\xE2\x82\xAC\xEF\xBF\xBD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"/>",
         V::Accepted},
        // Bytes the toolkit mends itself, the way the library now mends them for it.
        {"two NULs at the end", std::string("<r/>\0\0", 6), V::Accepted},
        {"a NUL inside", std::string("<r a=\"\0\"/>", 9), V::Accepted},
        {"a NUL as the third byte", std::string(" \x01\0<r/>", 7), V::Accepted},
        {"NULs after a cut tag", "<a><b c=\"" + std::string(1000, '\0'), V::Accepted},
        {"a control character", "<r a=\"\x01\"/>", V::Accepted},
        {"the last control character", "<r a=\"\x1F\"/>", V::Accepted},
        {"a vertical tab", "<r a=\"\x0B\"/>", V::Accepted},
        {"DEL", "<r a=\"\x7F\"/>", V::Accepted},
        {"a Latin-1 byte", "<r a=\"\xE9t\xE9\"/>", V::Accepted},
        {"a lone continuation byte", "<r a=\"\x80\"/>", V::Accepted},
        {"a sequence cut at the end", "<r/>\xE2\x82", V::Accepted},
        {"control bytes between attributes", repeated("<r\x01a='1'\x02b='2'\x7F>", 257), V::TooDeep},
        {"an escape mended into a space ends a name",
         "<rdf:RDF&#x20;>" + repeated("<rdf:Description" + repeated(" a=\"v\"", 8) + "/>", 1025), V::TooManySiblings},
        // Characters XML does not allow even after the toolkit's mending.
        {"an overlong form", "<r a=\"\xC0\xAF\"/>", V::NotXmlText},
        {"an overlong three-byte form", "<r a=\"\xE0\x80\xAF\"/>", V::NotXmlText},
        {"a surrogate", "<r a=\"\xED\xA0\x80\"/>", V::NotXmlText},
        {"past U+10FFFF", "<r a=\"\xF4\x90\x80\x80\"/>", V::NotXmlText},
        {"U+FFFF", "<r a=\"\xEF\xBF\xBF\"/>", V::NotXmlText},
        {"a five-byte form", "<r a=\"\xF8\x88\x80\x80\x80\"/>", V::NotXmlText},
    };
    // The verdicts are compared as ints, so a failure prints both values and the case name.
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(XmpPacketScan::check(c.packet.data(), c.packet.size())), static_cast<int>(c.verdict))
            << c.name;
}

// A packet over a limit never reaches the toolkit: it reads as absent, with a log.
TEST_F(OperatorsTest, PacketsOverTheLimitsReadAsAbsent) {
    const struct {
        std::string packet;
        const char* reason;
        // Whether Probe can be read, which is true exactly when the scan accepts the packet.
        bool read;
    } cases[] = {
        {deepPacket(200), nullptr, true},
        {deepPacket(300), "elements nested deeper than 256 levels", false},
        {manyProperties(2000), nullptr, true},
        {manyProperties(40000), "more than 8192 properties of one parent", false},  // about 1 MB
        {manyProperties(10) + std::string(100, '\0'), nullptr, true},  // the toolkit reads NULs as spaces
        {manyProperties(10) + "\xEF\xBF\xBE", "bytes that are not XML text", false},
    };
    for (const auto& c : cases) {
        LogCapture log;
        XmpMeta meta(vt::view(c.packet));
        std::string value;
        // The packet size is printed on failure because the packets are too large to print.
        EXPECT_EQ(meta.getPropertyString(kNs, "Probe", &value), c.read) << c.packet.size();
        if (c.reason != nullptr) {
            // The refusal is logged by the toolkit layer under its own tag, with the packet size
            // and the limit it broke.
            EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/XmpToolkit",
                                     "<XmpMeta> packet of " + std::to_string(c.packet.size()) +
                                         " bytes read as absent: " + c.reason));
            // A set on it starts a new packet.
            meta.setPropertyString(kNs, "New", "2");
            std::string text;
            meta.serialize(&text);
            EXPECT_NE(text.find("VtOps:New=\"2\""), std::string::npos);
            // A refused packet is dropped completely, so Probe does not come back when the new
            // packet is written.
            EXPECT_EQ(text.find("Probe"), std::string::npos);
        }
    }
}

// Threads on Android often have 1 MiB of stack; a packet nested 20000 levels deep
// (about 700 KB) must not overflow it.
TEST(XmpDeepPacketTest, ReadsOnASmallStack) {
    // At 20000 levels the depth limit makes the packet read as absent, so the lambda returns true.
    // It runs in a child process, so if the scan overflows the small stack the child dies and the
    // test gets a status other than "exit 0", without taking the test process down.
    const std::string packet = deepPacket(20000);
    EXPECT_EQ(vt::onSmallStackInChild([&packet] {
                  XmpMeta meta(packet.data(), static_cast<int>(packet.size()));
                  std::string value;
                  return !meta.getPropertyString(kNs, "Probe", &value);
              }),
              "exit 0");
}

TEST_F(OperatorsTest, CustomizedOperatorMapsAndOwnership) {
    // The factory accepts only types 0 and 1. Any other type gives null.
    EXPECT_EQ(MetaOperatorFactory::getOperatorInstance(2, StereoBuffer{}, nullptr), nullptr);
    EXPECT_EQ(MetaOperatorFactory::getOperatorInstance(-1, StereoBuffer{}, nullptr), nullptr);
    Bytes oldDepth = vt::pattern(10, 1), newDepth = vt::pattern(20, 2), debug = vt::pattern(5, 3);
    BufferItem depth, dbg, missing;
    depth.name = "DEPTHBF";
    depth.dest = DEST_EXTENDED_XMP;  // not looked at
    dbg.name = "DEBUGBF";
    missing.name = "LDCDATA";
    // The null entry must be passed over. LDCDATA never gets a value, so write() must not add it
    // to a map.
    BufferItemList list = {&depth, nullptr, &dbg, &missing};
    DataCollections collections;
    collections.custDataItems = &list;

    // Over the photo's map: read, replace a payload, and hand back the same map.
    Map photo = {{"DEPTHBF", vt::view(oldDepth)}};
    {
        std::unique_ptr<IMetaOperator> op(MetaOperatorFactory::getOperatorInstance(1, StereoBuffer{}, &photo));
        op->setData(&collections);
        LogCapture log;
        // Only DEPTHBF is present in the photo's map. DEBUGBF and LDCDATA each log one warning,
        // and the null entry logs nothing.
        op->read();
        EXPECT_EQ(vt::copy(depth.value), oldDepth);
        EXPECT_EQ(log.count(ANDROID_LOG_WARN, "Vistrel/CustomizedMeta", "can not find property"), 2u);
        depth.value = vt::view(newDepth);
        dbg.value = vt::view(debug);
        // write() sets entries for items that hold a value: it replaces DEPTHBF and adds DEBUGBF.
        op->write();
        // With a map supplied by the caller, serialize() returns that same map. The caller keeps
        // ownership, so the result is not wrapped in a unique_ptr.
        EXPECT_EQ(op->serialize(), &photo);
    }
    // The operator has been destroyed, yet the borrowed map still exists and holds the written
    // payloads.
    EXPECT_EQ(vt::copy(photo.at("DEPTHBF")), newDepth);
    EXPECT_EQ(vt::copy(photo.at("DEBUGBF")), debug);
    EXPECT_EQ(photo.count("LDCDATA"), 0u);

    // Over an empty map: a map of its own, handed to the caller by serialize().
    Map empty;
    // A map that exists but is empty is treated like having no map. The operator creates its own
    // and leaves the caller's map untouched.
    std::unique_ptr<IMetaOperator> op(MetaOperatorFactory::getOperatorInstance(1, StereoBuffer{}, &empty));
    op->setData(&collections);
    op->write();
    std::unique_ptr<Map> made(op->serialize());
    ASSERT_NE(made.get(), &empty);
    // Two entries, DEPTHBF and DEBUGBF. LDCDATA has no value and is left out.
    EXPECT_EQ(made->size(), 2u);
    EXPECT_TRUE(empty.empty());
    op.reset();  // leaves the handed-out map alone
    EXPECT_EQ(vt::copy(made->at("DEPTHBF")), newDepth);
    // Without serialize() the operator frees the map it made (checked by LeakSanitizer).
    std::unique_ptr<IMetaOperator> unused(MetaOperatorFactory::getOperatorInstance(1, StereoBuffer{}, nullptr));
    unused->setData(&collections);
    unused->write();

    LogCapture log;
    // Passing null to setData() is logged by each operator under its own tag rather than crashing.
    // After this the test calls no read() or write().
    unused->setData(nullptr);
    XmpMetaOperator xmp(StereoBuffer{});
    xmp.setData(nullptr);
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/CustomizedMetaOperator", "dataCollections is null"));
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/XmpMetaOperator", "dataCollections is null"));
}

}  // namespace
