// What both camera interfaces share with every HIDL interface: the typed suite every
// interface library runs (pattern_suite.h), and the camera values of the method tables,
// the identity, the casts and the factories.
#include "pattern_suite.h"
#include "support.h"

#include <hidl/Static.h>
#include <hostplatform/testing/Golden.h>

#include <gtest/gtest.h>

namespace camera_test {
namespace {

using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hidl::base::V1_0::IBase;

// A row as the compiled interface class has it (CAMERA_TEST_CLASS names the class).
#define CAMERA_TEST_X_GOLDEN_LINE(ns, code, name, kind, arity, types) \
    ::hostplatform::testing::goldenLine(code, #name, ::hx::isOneway(::hx::Kind::kind), &CAMERA_TEST_CLASS::name),

// Each interface's rows, expanded into goldenLine entries of code, name, oneway flag and method
// pointer, must equal its golden list file; an empty string means they match.
TEST(Tables, MatchTheGoldenLists) {
    const std::string dir = CAMERA_GOLDEN_DIR;
// Defined before the expansion because the golden-line macro takes the method pointers from it;
// removed afterwards so the next interface can define it again.
#define CAMERA_TEST_CLASS V1_0::ICvxBufferCallback
    EXPECT_EQ(hostplatform::testing::compareWithGolden({HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CAMERA_TEST_X_GOLDEN_LINE)},
                                                       dir + "/ICvxBufferCallback.txt"),
              "");
#undef CAMERA_TEST_CLASS
#define CAMERA_TEST_CLASS V1_0::ICvxCallbackClient
    EXPECT_EQ(hostplatform::testing::compareWithGolden({HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CAMERA_TEST_X_GOLDEN_LINE)},
                                                       dir + "/ICvxCallbackClient.txt"),
              "");
#undef CAMERA_TEST_CLASS
}

// An empty fixture; TYPED_TEST_SUITE runs each test once per unit in Units.
template <typename U>
class Pattern : public ::testing::Test {};

TYPED_TEST_SUITE(Pattern, Units);

// Each interface's chain has two entries, its own descriptor (the package prefix plus kName)
// followed by IBase's. The hash chain matches them: the interface's kHash, then IBase's 32 bytes,
// and the two differ.
TYPED_TEST(Pattern, TwoEntryChains) {
    typedef typename TypeParam::I I;
    const std::string descriptor = std::string("vendor.corvexa.hardware.camera.callbackclient@1.0::") + TypeParam::kName;
    EXPECT_EQ(I::descriptor, descriptor);
    sp<I> local = new typename TypeParam::Impl;
    std::vector<std::string> chain;
    ASSERT_TRUE(local->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                         for (const auto& d : c) chain.push_back(d);
                     }).isOk());
    EXPECT_EQ(chain, (std::vector<std::string>{descriptor, IBase::descriptor}));
    std::string own;
    ASSERT_TRUE(local->interfaceDescriptor([&](const hidl_string& d) { own = d; }).isOk());
    EXPECT_EQ(own, descriptor);
    std::vector<std::vector<uint8_t>> hashes;
    ASSERT_TRUE(local->getHashChain([&](const auto& c) {
                         for (const auto& h : c) hashes.emplace_back(h.data(), h.data() + 32);
                     }).isOk());
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0], std::vector<uint8_t>(I::kHash.begin(), I::kHash.end()));
    EXPECT_EQ(hashes[1], std::vector<uint8_t>(IBase::kHash, IBase::kHash + 32));
    EXPECT_NE(hashes[0], hashes[1]);
}

// castFrom cases: null gives null and a local object gives itself. A remote object gives a proxy,
// and an object of the other camera interface gives an ok null. A dead object gives a dead-object
// error, or an ok null when errors are not reported.
TYPED_TEST(Pattern, CastFromIBase) {
    typedef typename TypeParam::I I;
    typedef typename TypeParam::Bp Bp;
    SimProcess server("server"), app("app"), lost("lost");
    sp<I> local = new typename TypeParam::Impl;
    sp<IBase> remote = publish(new typename TypeParam::Impl, server, app);
    // An object of the other camera interface: its chain lacks the descriptor.
    sp<IBase> other = std::is_same<TypeParam, BufferCallbackUnit>::value ? publish(new CallbackClient, server, app)
                                                                           : publish(new BufferCallback, server, app);
    sp<IBase> dead = publish(new typename TypeParam::Impl, lost, app);
    // The process is killed before the casts, so `dead` refers to an object whose process is gone.
    lost.kill();
    app.run([&] {
        EXPECT_EQ(sp<I>(I::castFrom(sp<IBase>(), true)), nullptr);
        EXPECT_EQ(sp<I>(I::castFrom(sp<IBase>(local), true)), local);
        EXPECT_NE(dynamic_cast<Bp*>(sp<I>(I::castFrom(remote, true)).get()), nullptr);
        Return<sp<I>> mismatch = I::castFrom(other, true);
        EXPECT_TRUE(mismatch.isOk());
        EXPECT_EQ(sp<I>(mismatch), nullptr);
        EXPECT_TRUE(I::castFrom(dead, true).isDeadObject());
        Return<sp<I>> quiet = I::castFrom(dead, false);
        EXPECT_TRUE(quiet.isOk());
        EXPECT_EQ(sp<I>(quiet), nullptr);
    });
}

// The registered factories for the descriptor build a stub whose getImpl is the given object, and
// a passthrough wrapper that reports the same descriptor.
TYPED_TEST(Pattern, TheFactoriesMakeTheStubAndTheWrapper) {
    typedef typename TypeParam::I I;
    using namespace android::hardware::details;
    sp<I> impl = new typename TypeParam::Impl;
    // The factories take the IBase subobject as a void pointer, so it is cast to IBase first.
    void* raw = static_cast<void*>(static_cast<IBase*>(impl.get()));
    sp<android::hardware::IBinder> stub = gBnConstructorMap.get(I::descriptor, nullptr)(raw);
    auto* bn = dynamic_cast<typename TypeParam::Bn*>(stub.get());
    ASSERT_NE(bn, nullptr);
    EXPECT_EQ(bn->getImpl(), sp<IBase>(impl));
    sp<IBase> wrapper = gBsConstructorMap.get(I::descriptor, nullptr)(raw);
    ASSERT_NE(dynamic_cast<typename TypeParam::Bs*>(wrapper.get()), nullptr);
    std::string d;
    ASSERT_TRUE(wrapper->interfaceDescriptor([&](const hidl_string& s) { d = s; }).isOk());
    EXPECT_EQ(d, I::descriptor);
}

}  // namespace
}  // namespace camera_test

namespace hxtest {
// Runs the shared pattern suite once for each camera unit, under the name Camera.
INSTANTIATE_TYPED_TEST_SUITE_P(Camera, PatternSuite, camera_test::Units);
}
