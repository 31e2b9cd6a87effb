// The death-recipient list of a proxy, one scenario for every proxy the kit's base
// members make (the test interfaces here, the radio library's proxies): links and
// unlinks on a recording binder in a fresh process, and what each asks of the binder.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hostplatform/testing/FakeBinder.h>
#include <hostplatform/testing/Processes.h>
#include <hostplatform/testing/RecordingRecipient.h>
#include <hwbinder/ProcessState.h>

#include <gtest/gtest.h>

#include <functional>

namespace hxtest {

// `makeProxy` makes the proxy under test on the binder it is given.
inline void checkProxyDeathList(
    const std::function<::android::sp<::android::hidl::base::V1_0::IBase>(
        const ::android::sp<hostplatform::testing::RecordingBinder>&)>& makeProxy) {
    using ::android::sp;
    using hostplatform::testing::RecordingBinder;
    using hostplatform::testing::RecordingRecipient;
    sp<RecordingBinder> binder = new RecordingBinder;
    sp<RecordingRecipient> a = new RecordingRecipient, b = new RecordingRecipient;
    {
        hostplatform::testing::SimProcess fresh("fresh", 1, false);
        fresh.run([&] {
            sp<::android::hidl::base::V1_0::IBase> proxy = makeProxy(binder);
            // Unlinking what was never linked asks nothing of the binder.
            EXPECT_FALSE(proxy->unlinkToDeath(a).withDefault(true));
            EXPECT_EQ(binder->unlinkCalls(), 0u);
            EXPECT_FALSE(::android::hardware::ProcessState::self()->isThreadPoolStarted());
            EXPECT_TRUE(proxy->linkToDeath(a, 1).withDefault(false));
            EXPECT_TRUE(::android::hardware::ProcessState::self()->isThreadPoolStarted());
            EXPECT_TRUE(proxy->linkToDeath(a, 2).withDefault(false));  // a second entry
            binder->setLinkStatus(::android::DEAD_OBJECT);
            EXPECT_FALSE(proxy->linkToDeath(b, 3).withDefault(true));  // failed, still listed
            binder->setLinkStatus(::android::OK);
            auto linked = binder->linked();
            ASSERT_EQ(linked.size(), 2u);
            // One unlink removes the oldest entry of the recipient only.
            EXPECT_TRUE(proxy->unlinkToDeath(a).withDefault(false));
            ASSERT_EQ(binder->linked().size(), 1u);
            EXPECT_TRUE(binder->linked()[0] == linked[1]);
            EXPECT_TRUE(proxy->unlinkToDeath(a).withDefault(false));
            EXPECT_FALSE(proxy->unlinkToDeath(a).withDefault(true));
            binder->setUnlinkStatus(::android::NAME_NOT_FOUND);
            EXPECT_FALSE(proxy->unlinkToDeath(b).withDefault(true));  // found and erased, unlink failed
            binder->setUnlinkStatus(::android::OK);
            EXPECT_FALSE(proxy->unlinkToDeath(b).withDefault(true));  // gone
            EXPECT_EQ(binder->unlinkCalls(), 3u);
            // Still linked when the proxy goes: dropped without a call on the binder.
            EXPECT_TRUE(proxy->linkToDeath(b, 4).withDefault(false));
        });
    }
    EXPECT_EQ(binder->unlinkCalls(), 3u);
    EXPECT_TRUE(binder->transactions().empty());
}

}  // namespace hxtest
