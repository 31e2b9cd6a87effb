// The golden-list line of a method: declaring interface, argument types, and the results of a
// synchronous callback or of a returned value; and the comparison with a file.
#include <hostplatform/testing/Golden.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace sample::V1_0 {
// Older-version types; the expected lines spell them with a V1_0:: prefix, while a type of V1_1
// itself, such as IChild, gets V1_1::.
enum class Status : uint32_t { OK };
struct Info {};
}  // namespace sample::V1_0

namespace sample::V1_1 {
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

struct IParent {
    static const char* descriptor;
    virtual ~IParent() = default;
    // Results of a synchronous callback: the expected line lists the callback's parameters after
    // the arrow, with the hidl_handle reference spelled as its bare type.
    virtual Return<void> dequeue(int32_t id, std::function<void(V1_0::Status, uint64_t, const hidl_handle&, uint32_t)> cb) = 0;
};
const char* IParent::descriptor = "sample.pkg@1.0::IParent";

// IChild inherits dequeue, so the line built from &IChild::dequeue names IParent's descriptor as
// the declaring interface.
struct IChild : IParent {
    static const char* descriptor;
    virtual Return<V1_0::Status> set(int64_t id, const android::sp<IChild>& cb, const hidl_vec<int32_t>& ids) = 0;
    virtual Return<void> send(const hidl_vec<hidl_vec<uint8_t>>& data, V1_0::Status s, const V1_0::Info& info,
                              const hidl_string& text, bool flag) = 0;
    virtual Return<void> none() = 0;
};
const char* IChild::descriptor = "sample.pkg@1.1::IChild";
}  // namespace sample::V1_1

namespace {

using hostplatform::testing::compareWithGolden;
using hostplatform::testing::goldenLine;
using sample::V1_1::IChild;

// Each entry gives a method number, a name, and a flag that the expected lines show as oneway when
// true and twoway when false.
const std::vector<std::string> kLines = {
    goldenLine(1, "dequeue", false, &IChild::dequeue),
    goldenLine(2, "set", false, &IChild::set),
    goldenLine(3, "send", true, &IChild::send),
    goldenLine(4, "none", true, &IChild::none),
};

TEST(GoldenLine, SpellsTheCompiledSignature) {
    EXPECT_EQ(kLines, (std::vector<std::string>{
                          "1 dequeue twoway sample.pkg@1.0::IParent (int32_t) -> (V1_0::Status, uint64_t, hidl_handle, uint32_t)",
                          "2 set twoway sample.pkg@1.1::IChild (int64_t, sp<V1_1::IChild>, hidl_vec<int32_t>) -> (V1_0::Status)",
                          "3 send oneway sample.pkg@1.1::IChild (hidl_vec<hidl_vec<uint8_t>>, V1_0::Status, V1_0::Info, "
                          "hidl_string, bool)",
                          "4 none oneway sample.pkg@1.1::IChild ()",
                      }));
}

TEST(GoldenLine, ComparedWithAFileLineByLine) {
    char path[] = "/tmp/golden_test_XXXXXX";
    // mkstemp fills in the XXXXXX in place, so path then names the created file; the descriptor is
    // closed at once and the file is written through ofstream.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        // A comment line and a blank line come before the entries; the empty result below shows
        // the comparison passes over both.
        out << "# a comment\n\n";
        for (const std::string& l : kLines) out << l << "\n";
    }
    EXPECT_EQ(compareWithGolden(kLines, path), "");
    std::vector<std::string> shorter(kLines.begin(), kLines.end() - 1);
    // A table one entry short is reported by method number, with "(nothing)" standing for the
    // missing side.
    EXPECT_EQ(compareWithGolden(shorter, path),
              "method 4: table has \"(nothing)\", golden list has \"4 none oneway sample.pkg@1.1::IChild ()\"\n");
    std::remove(path);
    // Once the file is removed, the comparison throws instead of returning a difference.
    EXPECT_THROW(compareWithGolden(kLines, path), std::runtime_error);
}

}  // namespace
