// Round trips of every row of a parent interface chain: a proxy in one simulated
// process, the stub in another, a recording implementation behind it.
#pragma once

#include <hx/radio/all.h>
#include <hx/values.h>

#include <hostplatform/testing/Processes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace parents_test {

using android::sp;
using android::hardware::Return;

class Recording {
public:
    Return<void> record(uint32_t code, const char* name, const std::string& args) {
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(std::to_string(code) + " " + name + "(" + args + ")");
        changed_.notify_all();
        return android::hardware::Void();
    }
    std::vector<std::string> waitFor(size_t n) {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [&] { return calls_.size() >= n; });
        return calls_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

// The interface chain of a versions list given oldest first (each entry written by
// HX_DESCRIPTOR_OF): newest first, then IBase.
#define HX_DESCRIPTOR_OF(ns, package, Iface) package "::" #Iface,
template <size_t N>
std::vector<std::string> chainOf(const char* const (&versions)[N]) {
    std::vector<std::string> chain(std::rbegin(versions), std::rend(versions));
    chain.push_back(android::hidl::base::V1_0::IBase::descriptor);
    return chain;
}

// Sends every sample call through a proxy of I to `impl` in another process and
// compares what arrives; then sends each code with the wrong one-way flag, which the
// stub refuses before reading.
template <typename I, typename Impl>
void roundTripEveryRow(const sp<Impl>& impl, const std::vector<hx::SampleCall<I>>& calls,
                       const std::vector<std::string>& chain) {
    hostplatform::testing::SimProcess server("server"), client("client");
    sp<android::hardware::IBinder> stub =
        server.run([&] { return android::hardware::toBinder<I>(sp<I>(impl)); });
    ASSERT_NE(stub, nullptr);
    sp<android::hardware::IBinder> remote = hostplatform::sim::transferBinder(stub, client);
    stub.clear();
    client.run([&] {
        sp<android::hidl::base::V1_0::IBase> base =
            android::hardware::fromBinder<android::hidl::base::V1_0::IBase, android::hidl::base::V1_0::BpHwBase>(remote);
        sp<I> proxy = I::castFrom(base, true).withDefault(nullptr);
        ASSERT_NE(proxy, nullptr);
        std::vector<std::string> got;
        ASSERT_TRUE(proxy->interfaceChain([&](const auto& c) {
                             for (const auto& d : c) got.push_back(d);
                         }).isOk());
        EXPECT_EQ(got, chain);
        std::vector<std::string> expected;
        for (const auto& c : calls) {
            std::string args;
            Return<void> r = c.call(proxy.get(), c.code, &args);
            EXPECT_TRUE(r.isOk()) << c.code << " " << c.name << ": " << r.description();
            expected.push_back(std::to_string(c.code) + " " + c.name + "(" + args + ")");
        }
        // Two-way calls do not wait for the one-way calls sent before them.
        std::vector<std::string> arrived = impl->waitFor(expected.size());
        std::sort(arrived.begin(), arrived.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(arrived, expected);
        for (const auto& c : calls) {
            if (!c.oneway) continue;  // a refused one-way send is not seen by its sender
            android::hardware::Parcel data, reply;
            data.writeInterfaceToken(I::descriptor);
            EXPECT_EQ(remote->transact(c.code, data, &reply, 0), android::UNKNOWN_ERROR) << c.code;
        }
    });
}

}  // namespace parents_test
