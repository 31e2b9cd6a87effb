// The JSON capture configuration: every getter against a table of configurations (the
// committed realistic one, missing keys, wrong types, "{}", huge values, bad documents),
// each parsed from a heap copy of exactly its bytes.
#include <android/log.h>
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <functional>
#include <map>
#include <sstream>

#include "TempDir.h"
#include "Vistrel.h"
#include "json/StereoInfoJsonParser.h"

using namespace stereo;
using stereo::testing::Bytes;
namespace vt = stereo::testing;

namespace {

using Parser = StereoInfoJsonParser;

// Renders any getter's result through an output stream so every getter compares as a string in one
// table; a float prints in the stream's default format, and the "numbers beyond 32 bits" case
// builds its expected conv value with this same function (text(FLT_MAX)) so both sides format
// alike.
template <typename T>
std::string text(T v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Reduces a face lookup to "left,top,right,bottom", or "null" when getFaceRect returns no
// rectangle, so an index past the face count (face9) and a face with a missing side fit the same
// table column.
std::string rect(Parser& p, int i) {
    const std::unique_ptr<Parser::FaceRect> r = p.getFaceRect(i);
    if (!r) return "null";
    return text(r->left) + "," + text(r->top) + "," + text(r->right) + "," + text(r->bottom);
}

std::string mask(Parser& p) {
    // The output buffer starts out pointing at this one-byte local; if data still points here
    // after the call, getMaskBuffer wrote nothing and the answer is "none", which stays distinct
    // from "" for a mask that came back with no bytes.
    uint8_t marker = 0;
    StereoBuffer out(&marker, 1);
    p.getMaskBuffer(out);
    if (out.data == &marker) return "none";
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    // Each byte becomes two upper-case hex digits, high nibble first, so the bytes 0x00 0xFF give
    // "00FF".
    for (uint32_t i = 0; i < out.size; ++i) {
        hex += kHex[out.data[i] >> 4];
        hex += kHex[out.data[i] & 15];
    }
    return hex;
}

// Every getter, by name, with its result as text.
const std::vector<std::pair<std::string, std::function<std::string(Parser&)>>> kGetters = {
    {"geo", [](Parser& p) { return text(p.getGeoVerifyLevel()); }},
    {"pho", [](Parser& p) { return text(p.getPhoVerifyLevel()); }},
    {"cha", [](Parser& p) { return text(p.getCvxChaVerifyLevel()); }},
    {"jpsW", [](Parser& p) { return text(p.getJpsWidth()); }},
    {"jpsH", [](Parser& p) { return text(p.getJpsHeight()); }},
    {"gdW", [](Parser& p) { return text(p.getGoogleDepthWidth()); }},
    {"gdH", [](Parser& p) { return text(p.getGoogleDepthHeight()); }},
    {"maskW", [](Parser& p) { return text(p.getMaskWidth()); }},
    {"maskH", [](Parser& p) { return text(p.getMaskHeight()); }},
    {"maskSize", [](Parser& p) { return text(p.getMaskSize()); }},
    {"mask", mask},
    {"posX", [](Parser& p) { return text(p.getPosX()); }},
    {"posY", [](Parser& p) { return text(p.getPosY()); }},
    {"viewW", [](Parser& p) { return text(p.getViewWidth()); }},
    {"viewH", [](Parser& p) { return text(p.getViewHeight()); }},
    {"orient", [](Parser& p) { return text(p.getOrientation()); }},
    {"depthRot", [](Parser& p) { return text(p.getDepthRotation()); }},
    {"camPos", [](Parser& p) { return text(p.getMainCamPos()); }},
    {"touchX", [](Parser& p) { return text(p.getTouchCoordX1st()); }},
    {"touchY", [](Parser& p) { return text(p.getTouchCoordY1st()); }},
    {"focusTop", [](Parser& p) { return text(p.getFocusTop()); }},
    {"focusLeft", [](Parser& p) { return text(p.getFocusLeft()); }},
    {"focusRight", [](Parser& p) { return text(p.getFocusRight()); }},
    {"focusBottom", [](Parser& p) { return text(p.getFocusBottom()); }},
    {"faces", [](Parser& p) { return text(p.getFaceRectCount()); }},
    {"face0", [](Parser& p) { return rect(p, 0); }},
    {"face1", [](Parser& p) { return rect(p, 1); }},
    {"face2", [](Parser& p) { return rect(p, 2); }},
    {"face9", [](Parser& p) { return rect(p, 9); }},
    {"rip0", [](Parser& p) { return text(p.getFaceRip(0)); }},
    {"rip2", [](Parser& p) { return text(p.getFaceRip(2)); }},
    {"ripNeg", [](Parser& p) { return text(p.getFaceRip(-1)); }},
    {"blur", [](Parser& p) { return text(p.getGFocusBlurAtInfinity()); }},
    {"focalDist", [](Parser& p) { return text(p.getGFocusFocalDistance()); }},
    {"focalX", [](Parser& p) { return text(p.getGFocusFocalPointX()); }},
    {"focalY", [](Parser& p) { return text(p.getGFocusFocalPointY()); }},
    {"imageMime", [](Parser& p) { return p.getGImageMime(); }},
    {"depthFormat", [](Parser& p) { return p.getGDepthFormat(); }},
    {"near", [](Parser& p) { return text(p.getGDepthNear()); }},
    {"far", [](Parser& p) { return text(p.getGDepthFar()); }},
    {"depthMime", [](Parser& p) { return p.getGDepthMime(); }},
    {"dof", [](Parser& p) { return text(p.getDof()); }},
    {"conv", [](Parser& p) { return text(p.getConvOffset()); }},
    {"ldcW", [](Parser& p) { return text(p.getLdcWidth()); }},
    {"ldcH", [](Parser& p) { return text(p.getLdcHeight()); }},
    {"isFace", [](Parser& p) { return text(p.getFaceFlag()); }},
    {"faceRatio", [](Parser& p) { return text(p.getFaceRatio()); }},
    {"dacCur", [](Parser& p) { return text(p.getCurDac()); }},
    {"dacMin", [](Parser& p) { return text(p.getMinDac()); }},
    {"dacMax", [](Parser& p) { return text(p.getMaxDac()); }},
    {"focusType", [](Parser& p) { return text(p.getFocusType()); }},
    {"metaW", [](Parser& p) { return text(p.getMetaBufferWidth()); }},
    {"metaH", [](Parser& p) { return text(p.getMetaBufferHeight()); }},
    {"depthBufW", [](Parser& p) { return text(p.getDepthBufferWidth()); }},
    {"depthBufH", [](Parser& p) { return text(p.getDepthBufferHeight()); }},
};

// What every getter answers when the configuration says nothing.
std::map<std::string, std::string> defaults() {
    std::map<std::string, std::string> d;
    // Every getter starts at "-1"; the lines after it override only those whose empty answer
    // differs: the JPS size and face flag answer 0, face rectangles "null", the three MIME and
    // format strings "", and the mask "none".
    for (const auto& g : kGetters) d[g.first] = "-1";
    for (const char* k : {"jpsW", "jpsH", "isFace"}) d[k] = "0";
    for (const char* k : {"face0", "face1", "face2", "face9"}) d[k] = "null";
    for (const char* k : {"imageMime", "depthFormat", "depthMime"}) d[k] = "";
    d["maskSize"] = "1";  // -1 x -1
    d["mask"] = "none";
    return d;
}

Bytes fileBytes(const std::string& path) { return vt::readFile(path); }

class JsonTest : public vt::ArenaTest {};

TEST_F(JsonTest, GettersOverATableOfConfigurations) {
    // The realistic case reads a fixture file from the test data directory; an empty read stops
    // the test here, so the getters are never compared against a missing fixture.
    const std::string realistic = std::string(VISTREL_TEST_DATA_DIR) + "/capture_config.json";
    const Bytes realisticBytes = fileBytes(realistic);
    ASSERT_FALSE(realisticBytes.empty());
    // 200000 opening brackets followed by 200000 closing ones make a well-formed but deeply nested
    // top-level array; its case expects every getter to give the same defaults as any other
    // document that is not an object.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    struct Case {
        const char* name;
        std::string json;
        // Only the getters whose answer differs from defaults() are listed; the loop below merges
        // them over the defaults, so an empty map means every getter answers its default.
        std::map<std::string, std::string> expected;  // differences from the defaults
    } cases[] = {
        {"realistic (committed fixture)", std::string(realisticBytes.begin(), realisticBytes.end()),
         {{"geo", "2"}, {"pho", "1"}, {"cha", "0"}, {"jpsW", "128"}, {"jpsH", "48"}, {"gdW", "16"}, {"gdH", "12"},
          {"maskW", "8"}, {"maskH", "4"}, {"maskSize", "32"},
          {"mask", "00FFFF000000000000FFFFFF000000000000000000000000000000000000FFFF"}, {"posX", "12"},
          {"posY", "-3"}, {"viewW", "64"}, {"viewH", "48"}, {"orient", "90"}, {"depthRot", "270"}, {"camPos", "1"},
          {"touchX", "12"}, {"touchY", "25"}, {"focusTop", "20"}, {"focusLeft", "10"}, {"focusRight", "15"},
          {"focusBottom", "31"}, {"faces", "3"}, {"face0", "1,2,3,4"}, {"face2", "9,10,11,12"}, {"rip0", "90"},
          {"rip2", "270"}, {"dof", "8"}, {"conv", "1.5"}, {"ldcW", "40"}, {"ldcH", "30"}, {"isFace", "1"},
          {"faceRatio", "0.5"}, {"dacCur", "300"}, {"dacMin", "100"}, {"dacMax", "500"}, {"focusType", "2"},
          {"metaW", "32"}, {"metaH", "24"}, {"depthBufW", "16"}, {"depthBufH", "12"}}},
        {"empty object", "{}", {}},
        {"with a byte-order mark", "\xEF\xBB\xBF{\"dof_level\":3}", {{"dof", "3"}}},
        {"integers where doubles are stored and the other way round",
         R"({"main_cam_align_shift":{"x":12,"y":-3.9},"conv_offset":1,"GDepth":{"Near":2.5,"Far":2},
             "focus_info":{"is_face":1,"face_ratio":1},"JPS_size":{"width":2176.0,"height":1152}})",
         {{"posY", "-3"}, {"far", "2"}, {"jpsH", "1152"}}},
        {"wrong types", R"({"JPS_size":[1,2],"verify_geo_data":{"quality_level":"2"},"GImage":{"Mime":5},
             "GDepth":{"Mime":"image/png","Format":null},"mask_info":{"width":4,"height":2,"mask":{"a":1}},
             "face_detections":{"left":1},"focus_roi":"roi","dof_level":true,"ldc_size":{"width":{"w":1}}})",
         {{"depthMime", "image/png"}, {"maskW", "4"}, {"maskH", "2"}, {"maskSize", "8"}}},
        {"Google values", R"({"GFocus":{"BlurAtInfinity":0.05,"FocalDistance":23.25,"FocalPointX":0.5,
             "FocalPointY":4e-1},"GImage":{"Mime":"image/jpeg"},"GDepth":{"Format":"RangeInverse"}})",
         {{"blur", "0.05"}, {"focalDist", "23.25"}, {"focalX", "0.5"}, {"focalY", "0.4"}, {"imageMime", "image/jpeg"},
          {"depthFormat", "RangeInverse"}}},
        {"runs with a bad one", R"({"mask_info":{"width":4,"height":2,"mask":[[1,2],[6,2],[7,2],[0,1]]}})",
         {{"maskW", "4"}, {"maskH", "2"}, {"maskSize", "8"}, {"mask", "00FFFF000000FFFF"}}},
        {"runs that are not pairs", R"({"mask_info":{"width":4,"height":2,"mask":[[0,1],5,[3],[2,1]]}})",
         {{"maskW", "4"}, {"maskH", "2"}, {"maskSize", "8"}, {"mask", "FF00000000000000"}}},
        {"run past the 32-bit range", R"({"mask_info":{"width":4,"height":2,"mask":[[2147483647,10]]}})",
         {{"maskW", "4"}, {"maskH", "2"}, {"maskSize", "8"}, {"mask", "0000000000000000"}}},
        {"negative run", R"({"mask_info":{"width":4,"height":2,"mask":[[-1,2]]}})",
         {{"maskW", "4"}, {"maskH", "2"}, {"maskSize", "8"}, {"mask", "0000000000000000"}}},
        {"mask without a size", R"({"mask_info":{"mask":[[0,1]]}})", {}},
        {"empty runs", R"({"mask_info":{"width":4,"height":2,"mask":[]}})",
         {{"maskW", "4"}, {"maskH", "2"}, {"maskSize", "8"}}},
        {"huge mask", R"({"mask_info":{"width":60000,"height":30000,"mask":[[0,1]]}})",
         {{"maskW", "60000"}, {"maskH", "30000"}, {"maskSize", "1800000000"}}},
        {"mask larger than 32 bits", R"({"mask_info":{"width":100000,"height":100000,"mask":[[0,1]]}})",
         {{"maskW", "100000"}, {"maskH", "100000"}, {"maskSize", "2147483647"}}},
        {"numbers beyond 32 bits", R"({"JPS_size":{"width":3000000000,"height":-5},"dof_level":-2147483649,
             "main_cam_align_shift":{"x":1e300,"y":-1e300},"conv_offset":1e300,
             "focus_roi":{"left":2147483647,"right":2147483647,"top":-2147483648,"bottom":-2147483648}})",
         {{"posX", "2147483647"}, {"posY", "-2147483648"}, {"conv", text(FLT_MAX)}, {"touchX", "2147483647"},
          {"touchY", "-2147483648"}, {"focusLeft", "2147483647"}, {"focusRight", "2147483647"},
          {"focusTop", "-2147483648"}, {"focusBottom", "-2147483648"}}},
        {"faces that are not objects", R"({"face_detections":[1,[2],{"left":1,"top":2,"right":3,"bottom":4}]})",
         {{"faces", "3"}, {"face2", "1,2,3,4"}}},
        {"duplicate keys: the first wins", R"({"dof_level":1,"dof_level":2})", {{"dof", "1"}}},
        {"top-level array", "[1,2]", {}},
        {"not JSON", "not json at all", {}},
        {"truncated", R"({"dof_level":8,"JPS_size":{"width":)", {}},
        {"trailing garbage", R"({"dof_level":8} x)", {}},
        {"200000 nested arrays", deep, {}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> expected = defaults();
        for (const auto& e : c.expected) expected[e.first] = e.second;
        // The view is taken over this exact copy, so the parser sees only the case's own bytes.
        Bytes exact(c.json.begin(), c.json.end());  // no terminating NUL: a read past it is caught
        // The capture is opened per case, so the log checks below see only the messages of this
        // case's parse and lookups.
        hostplatform::testing::LogCapture log;
        Parser parser(vt::view(exact));
        // Each getter is asked twice and must give the same answer both times, so a value kept
        // from the first lookup cannot differ from what a fresh lookup gave; the message names the
        // case and the getter.
        for (const auto& g : kGetters) {
            EXPECT_EQ(g.second(parser), expected.at(g.first)) << c.name << ": " << g.first;
            EXPECT_EQ(g.second(parser), expected.at(g.first)) << c.name << ": " << g.first << " (again)";
        }
        // Each logged entry except those tagged Vistrel/BufferManager must come from one of the
        // two parser tags; rfind with position 0 tests for a "<getFaceRect>" prefix, and those
        // messages must be warnings while every other one must be an error.
        for (const auto& e : log.entries()) {
            if (e.tag == "Vistrel/BufferManager") continue;
            EXPECT_EQ(e.prio, e.text.rfind("<getFaceRect>", 0) == 0 ? ANDROID_LOG_WARN : ANDROID_LOG_ERROR)
                << c.name << ": " << e.text;
            EXPECT_TRUE(e.tag == "Vistrel/JsonParser" || e.tag == "Vistrel/StereoInfoJsonParser") << e.tag;
        }
        // Runs once per case, after all getters and log entries of that case were checked and
        // before the next case builds its parser.
        BufferManager::releaseAll();
    }
}

// Pins the exact text, priority and tag of the messages that each kind of failed lookup logs.
TEST_F(JsonTest, MessagesOfTheLookups) {
    using hostplatform::testing::LogCapture;
    const char kJson[] = "Vistrel/JsonParser", kInfo[] = "Vistrel/StereoInfoJsonParser";
    // The bytes are kept in a static vector so they outlive the lambda and the returned parser
    // still views live memory; each call overwrites them, so only the most recently parsed
    // document is valid.
    auto parse = [](const std::string& json) {
        static Bytes keep;
        keep.assign(json.begin(), json.end());
        return std::unique_ptr<Parser>(new Parser(vt::view(keep)));
    };
    {
        LogCapture log;
        auto p = parse("not json");
        EXPECT_EQ(p->getGeoVerifyLevel(), -1);
        // For text that is not JSON, one lookup logs exactly these two lines: the generic error
        // and the reason naming the property it looked for.
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"<getValueIntFromObject> error!!",
                                                         "mDocument.IsObject(): 0, propertyName: quality_level"}));
    }
    {
        LogCapture log;
        // A default StereoBuffer is given; the message is expected exactly once in total, even
        // though two getters are called, and the getters return their empty answers, 0 and "".
        Parser p{StereoBuffer()};
        EXPECT_EQ(p.getJpsWidth(), 0);
        EXPECT_EQ(p.getGDepthMime(), "");
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"json buffer is nullptr"}));
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kInfo, "json buffer is nullptr"));
    }
    {
        LogCapture log;
        // Each key is malformed in a different way, so each lookup below fails along its own path
        // and logs its own message.
        auto p = parse(R"({"focus_info":{"is_face":1},"JPS_size":5,"mask_info":{"width":4,"height":2,
                           "mask":[[1,2],[7,2]]},"face_detections":[{"left":1,"top":2,"right":3}]})");
        // is_face is the integer 1, not the kind of value the bool lookup accepts, so the flag
        // reads false and the lookup logs its error.
        EXPECT_FALSE(p->getFaceFlag());
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kJson, "<getValueBoolFromObject> the value not string, property = is_face"));
        EXPECT_EQ(p->getJpsWidth(), 0);
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kJson, "<getSearchNode> the value not object, object name = JPS_size"));
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kJson, "<getValueIntFromObject> can not find search node"));
        // The view size is read from input_image_size, which this document lacks, so the lookup
        // logs the missing object name.
        EXPECT_EQ(p->getViewWidth(), -1);
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kJson, "<getSearchNode> The member not found, object name = input_image_size"));
        EXPECT_EQ(p->getDof(), -1);
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kJson, "<getValueIntFromObject> The member not found, property name = dof_level"));
        StereoBuffer out;
        // With width 4 and height 2 the mask has 8 bytes; run [1,2] sets bytes 1 and 2 to 0xFF,
        // while run [7,2] would end at 9, past 8, so it is logged with start 7 and end 9 and
        // skipped whole, leaving byte 7 at 0.
        p->getMaskBuffer(out);
        EXPECT_EQ(vt::copy(out), (Bytes{0, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kInfo, "<decodeMaskBuffer> error, startIndex: 7, , endIndex: 9, maskSize: 8"));
        // The face lacks bottom, so the side reads -1, the array lookup logs an error for bottom,
        // and getFaceRect returns no rectangle with a warning.
        EXPECT_EQ(p->getFaceRect(0), nullptr);
        EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kInfo,
                                 "<getFaceRect> error: left == -1 || top == -1 || right == -1 || bottom == -1"));
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kJson,
                                 "<getObjectPropertyValueFromArray> The member not found, property name = bottom"));
    }
    {
        // A cache holds what was read; a missing value (-1) is looked up again, a missing
        // JPS size (stored as 0) is not.
        auto p = parse("{}");
        // The capture opens after parsing, so only the lookups' own messages are counted.
        LogCapture log;
        p->getJpsWidth();
        const size_t once = log.entries().size();
        p->getJpsWidth();
        EXPECT_EQ(log.entries().size(), once);
        p->getMaskWidth();
        // once is what the first JPS lookup logged and the second added nothing; the first mask
        // width lookup added twice - once, and the check requires the second to add that same
        // amount again: once + 2 * (twice - once) = 2 * twice - once.
        const size_t twice = log.entries().size();
        p->getMaskWidth();
        EXPECT_EQ(log.entries().size(), 2 * twice - once);
    }
}

// The facade must give the fixture's three levels (2, 1, 0, as in the realistic table case) and
// open one trace section per call, named after the method, in call order.
TEST_F(JsonTest, VistrelAnswersTheLevels) {
    const Bytes config = fileBytes(std::string(VISTREL_TEST_DATA_DIR) + "/capture_config.json");
    // The view is taken over a local copy of the fixture bytes rather than over config itself.
    Bytes copy = config;
    const StereoBuffer buffer = vt::view(copy);
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
    Vistrel vistrel;
    EXPECT_EQ(vistrel.getGeoVerifyLevel(buffer), 2);
    EXPECT_EQ(vistrel.getPhoVerifyLevel(buffer), 1);
    EXPECT_EQ(vistrel.getCvxChaVerifyLevel(buffer), 0);
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{">>>>Vistrel-getGeoVerifyLevel", ">>>>Vistrel-getPhoVerifyLevel",
                                                       ">>>>Vistrel-getCvxChaVerifyLevel"}));
    // Every trace section that was begun must also have been ended.
    EXPECT_TRUE(trace.balanced());
}

}  // namespace
