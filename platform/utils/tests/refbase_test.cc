/*
 * Tests the lifetimes that RefBase, sp and wp give an object, and the sysprop and status helpers.
 * Counted adds each of its destructions to a counter owned by the test, so each check reads how
 * many objects have died at that point. The tests cover death with the last strong reference,
 * death with the last weak reference of a never-strong object, wp equality and ordering, promotion
 * racing with release, and the sysprop report count.
 */
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/misc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using android::RefBase;
using android::sp;
using android::wp;

namespace {

struct Counted : public virtual RefBase {
    explicit Counted(std::atomic<int>* dtors) : dtors_(dtors) {}
    ~Counted() override { ++*dtors_; }
    // Counts first-reference hooks; one sp from construction, or one promotion of a never-strong
    // object, must give exactly one.
    void onFirstRef() override { ++firstRefs; }
    void onLastStrongRef(const void*) override { ++lastStrong; }
    std::atomic<int>* dtors_;
    int firstRefs = 0;
    int lastStrong = 0;
};

TEST(RefBase, StrongAndWeakLifetimes) {
    std::atomic<int> dtors{0};
    wp<Counted> weak;
    {
        sp<Counted> a = new Counted(&dtors);
        EXPECT_EQ(a->firstRefs, 1);
        sp<Counted> b = a;
        EXPECT_EQ(a->getStrongCount(), 2);
        weak = a;
        sp<Counted> promoted = weak.promote();
        EXPECT_EQ(promoted.get(), a.get());
    }
    // The object died with its last strong reference; the weak block is still valid.
    EXPECT_EQ(dtors, 1);
    EXPECT_EQ(weak.promote(), nullptr);
    // After death the weak block still holds the address, so unsafe_get is non-null while promote
    // yields null.
    EXPECT_NE(weak.unsafe_get(), nullptr);
}

TEST(RefBase, NeverStrongObjectDiesWithLastWeak) {
    std::atomic<int> dtors{0};
    {
        wp<Counted> weak(new Counted(&dtors));
        wp<Counted> copy = weak;
        EXPECT_EQ(dtors, 0);
    }
    EXPECT_EQ(dtors, 1);

    // Promotion of a never-strong object succeeds once and runs the first-reference hook.
    wp<Counted> weak(new Counted(&dtors));
    sp<Counted> strong = weak.promote();
    ASSERT_NE(strong, nullptr);
    EXPECT_EQ(strong->firstRefs, 1);
    strong.clear();
    // The promotion made the object strong, so releasing that only strong reference deletes it
    // although weak still refers to it.
    EXPECT_EQ(dtors, 2);
    EXPECT_EQ(weak.promote(), nullptr);
}

TEST(RefBase, WeakIdentityAndOrder) {
    std::atomic<int> dtors{0};
    sp<Counted> a = new Counted(&dtors);
    sp<Counted> b = new Counted(&dtors);
    wp<Counted> wa1(a), wa2(a), wb(b);
    EXPECT_TRUE(wa1 == wa2);
    EXPECT_FALSE(wa1 == wb);
    // wa1 and wa2 share object and weak block, so the set keeps two entries.
    std::set<wp<Counted>> set{wa1, wa2, wb};
    EXPECT_EQ(set.size(), 2u);
}

TEST(RefBase, ConcurrentPromoteAndRelease) {
    // Promotion racing with the release of the last strong reference either yields a
    // live object or null, never a dead one.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> dtors{0};
        sp<Counted> strong = new Counted(&dtors);
        wp<Counted> weak = strong;
        std::atomic<bool> go{false};
        std::thread t([&] {
            // Spins until the main thread releases it, so the promotions overlap the clear below.
            while (!go) {}
            for (int i = 0; i < 50; ++i) {
                sp<Counted> p = weak.promote();
                if (p != nullptr) {
                    // A successful promotion holds a strong reference, so the object cannot have
                    // been destroyed yet.
                    EXPECT_EQ(dtors.load(), 0);
                }
            }
        });
        go = true;
        strong.clear();
        t.join();
        EXPECT_EQ(dtors, 1);
    }
}

int gCallbackRuns = 0;
void onSysprop() { ++gCallbackRuns; }

TEST(Misc, SyspropChangeRunsCallbacksAndCounts) {
    // Registered once per process, so that the test also holds when repeated in one.
    static const bool registered = (android::add_sysprop_change_callback(onSysprop, 0), true);
    ASSERT_TRUE(registered);
    uint64_t before = hostplatform::testing::syspropChangeCount();
    int runsBefore = gCallbackRuns;
    android::report_sysprop_change();
    EXPECT_EQ(hostplatform::testing::syspropChangeCount(), before + 1);
    EXPECT_EQ(gCallbackRuns, runsBefore + 1);
    EXPECT_STREQ(android::statusToString(android::DEAD_OBJECT), "DEAD_OBJECT");
    EXPECT_EQ(android::DEAD_OBJECT, -32);
    EXPECT_EQ(android::UNKNOWN_TRANSACTION, -74);
}

}  // namespace
