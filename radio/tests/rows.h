// Every row of an interface's chain, generated from its method table with distinct
// argument values per code and position: through proxy, transport, stub and a
// recording implementation in another process, and through the passthrough wrapper.
#pragma once

#include "support.h"

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hostplatform/testing/Golden.h>
#include <hostplatform/testing/SlotWatch.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace radio_test {

template <typename I>
std::string rendered(const hx::SampleCall<I>& c, const std::string& args) {
    return std::to_string(c.code) + " " + c.name + "(" + args + ")";
}

template <typename I>
std::vector<std::string> oneway(const std::vector<hx::SampleCall<I>>& calls, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        uint32_t code = std::stoul(l);
        if (calls.at(code - 1).oneway) out.push_back(l);
    }
    return out;
}

// A row as the compiled interface class has it (HX_SAMPLE_TARGET names the class): code,
// name and kind of the row, the interface that declares the method and its argument types.
#define RADIO_TEST_X_GOLDEN_LINE(ns, code, name, kind, arity, types) \
    ::hostplatform::testing::goldenLine(code, #name, ::hx::isOneway(::hx::Kind::kind), &HX_SAMPLE_TARGET::name),

// The table equals the interface's golden list, written apart from the tables.
inline void rowsMatchGolden(const std::vector<std::string>& lines, const std::string& iface) {
    EXPECT_EQ(hostplatform::testing::compareWithGolden(lines, std::string(RADIO_GOLDEN_DIR) + "/" + iface + ".txt"), "");
}

// With `watch`, the stub is reached through a SlotWatch, returned there.
template <typename I, typename Bp, typename Impl>
void everyRowThroughTheTransport(const std::vector<hx::SampleCall<I>>& calls,
                                 sp<hostplatform::testing::SlotWatch>* watch = nullptr) {
    hostplatform::testing::SimProcess hal("hal"), client("client");
    sp<Impl> impl = new Impl;
    sp<android::hidl::base::V1_0::IBase> remote =
        watch ? hostplatform::testing::publishWatched(impl, hal, client, watch) : publish(impl, hal, client);
    std::vector<std::string> expected;
    client.run([&] {
        sp<I> proxy = I::castFrom(remote, true);
        ASSERT_NE(dynamic_cast<Bp*>(proxy.get()), nullptr);
        for (const auto& c : calls) {
            std::string args;
            Return<void> r = c.call(proxy.get(), c.code, &args);
            EXPECT_TRUE(r.isOk()) << c.code << " " << c.name << ": " << r.description();
            expected.push_back(rendered(c, args));
        }
    });
    std::vector<std::string> arrived = impl->waitFor(expected.size());
    EXPECT_EQ(impl->lastProcess(), "hal");
    // One-way calls to one object arrive in the order sent; a two-way call does not wait
    // for the one-way calls sent before it.
    EXPECT_EQ(oneway(calls, arrived), oneway(calls, expected));
    std::sort(arrived.begin(), arrived.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(arrived, expected);
}

// No address of the sender reaches the stub: every row still arrives with its values,
// and every pointer slot that a child buffer of a request names (the data pointer of a
// string or a vector, at any depth of a structure) arrives as zero.
template <typename I, typename Bp, typename Impl>
void noSenderAddressReachesTheStub(const std::vector<hx::SampleCall<I>>& calls) {
    sp<hostplatform::testing::SlotWatch> watch;
    everyRowThroughTheTransport<I, Bp, Impl>(calls, &watch);
    const std::vector<hostplatform::testing::Slot> slots = watch->slots();
    EXPECT_EQ(hostplatform::testing::nonZero(slots), std::vector<std::string>{});
    EXPECT_FALSE(slots.empty());  // the rows do carry strings or vectors
}

// Through the wrapper that the passthrough factory makes: one-way calls in order on the
// wrapper's thread, two-way calls on the caller's.
template <typename I, typename Bs, typename Impl>
void everyRowThroughThePassthroughWrapper(const std::vector<hx::SampleCall<I>>& calls) {
    sp<Impl> impl = new Impl;
    sp<I> wrapper =
        I::castFrom(android::hardware::details::wrapPassthrough(sp<android::hidl::base::V1_0::IBase>(impl)));
    ASSERT_NE(dynamic_cast<Bs*>(wrapper.get()), nullptr);
    std::vector<std::string> expected;
    for (const auto& c : calls) {
        // A two-way call reaches the implementation at once: let the queue drain first.
        if (!c.oneway) impl->waitFor(expected.size());
        std::string args;
        Return<void> r = c.call(wrapper.get(), c.code, &args);
        EXPECT_TRUE(r.isOk()) << c.code << " " << c.name << ": " << r.description();
        expected.push_back(rendered(c, args));
    }
    EXPECT_EQ(impl->waitFor(expected.size()), expected);
    std::vector<std::thread::id> threads = impl->threads();
    std::thread::id worker;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i].oneway) {
            EXPECT_EQ(threads[i], std::this_thread::get_id()) << calls[i].name;
            continue;
        }
        if (worker == std::thread::id()) worker = threads[i];
        EXPECT_EQ(threads[i], worker) << calls[i].name;
    }
    EXPECT_NE(worker, std::this_thread::get_id());
}

}  // namespace radio_test

// The tests of one interface's rows, in suite Suite: CHAIN as compiled against the golden
// list, then every row through the transport (once more watching the pointer slots that
// reach the stub) and through the passthrough wrapper. HX_SAMPLE_TARGET names the
// interface class (Unit::I).
#define RADIO_TEST_ROWS(Suite, Unit, CHAIN)                                                       \
    namespace radio_test {                                                                        \
    namespace {                                                                                   \
    const std::vector<hx::SampleCall<Unit::I>> kCalls = {CHAIN(HX_X_SAMPLE_CALL)};                \
    TEST(Suite, MatchTheGoldenList) { rowsMatchGolden({CHAIN(RADIO_TEST_X_GOLDEN_LINE)}, Unit::kName); } \
    TEST(Suite, ThroughTheTransport) {                                                            \
        everyRowThroughTheTransport<Unit::I, Unit::Bp, Unit::Impl>(kCalls);                       \
    }                                                                                             \
    TEST(Suite, WithoutTheSendersAddresses) {                                                     \
        noSenderAddressReachesTheStub<Unit::I, Unit::Bp, Unit::Impl>(kCalls);                     \
    }                                                                                             \
    TEST(Suite, ThroughThePassthroughWrapper) {                                                   \
        everyRowThroughThePassthroughWrapper<Unit::I, Unit::Bs, Unit::Impl>(kCalls);              \
    }                                                                                             \
    }                                                                                             \
    }
