// The members every radio interface shares: the typed suite every interface library runs
// (pattern_suite.h: interface-class defaults, text form, the proxies' base-interface
// members and death-recipient list), and the radio identity of each interface class.
#include "pattern_suite.h"
#include "support.h"

#include <gtest/gtest.h>

#include <functional>

namespace radio_test {
namespace {

using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hidl::base::V1_0::IBase;

#define RADIO_TEST_DESCRIPTOR_OF(ns, package, Iface) package "::" #Iface,

// One interface of the library as the tests of this file see it.
struct Interface {
    const char* name;
    const char* descriptor;
    // Must not include the interface's own descriptor: the tests expect the chain to be this
    // descriptor followed by these entries.
    std::vector<std::string> parents;  // most derived first, IBase last
    // Each call builds a new local implementation, so no state is shared between tests.
    std::function<sp<IBase>()> makeLocal;
};

// Reverses the given order and appends IBase's descriptor; for example, {A, B} becomes {B, A,
// IBase}.
std::vector<std::string> reversed(std::vector<std::string> v) {
    std::reverse(v.begin(), v.end());
    v.push_back(IBase::descriptor);
    return v;
}

template <typename U>
Interface interfaceOf(const char* descriptor, std::vector<std::string> parents) {
    // The lambda captures nothing and builds a U::Impl typed as IBase, so the interface is queried
    // directly rather than through a proxy.
    return {U::kName, descriptor, std::move(parents), [] { return sp<IBase>(new typename U::Impl); }};
}

std::vector<Interface> interfaces() {
    return {
        interfaceOf<RadioUnit>("vendor.corvexa.hardware.radio@2.9::IRadio",
                               reversed({HX_VERSIONS_IRADIO(RADIO_TEST_DESCRIPTOR_OF)})),
        interfaceOf<IndicationUnit>("vendor.corvexa.hardware.radio@2.9::IRadioIndication",
                                    reversed({HX_VERSIONS_IRADIOINDICATION(RADIO_TEST_DESCRIPTOR_OF)})),
        interfaceOf<ResponseUnit>("vendor.corvexa.hardware.radio@2.9::IRadioResponse",
                                  reversed({HX_VERSIONS_IRADIORESPONSE(RADIO_TEST_DESCRIPTOR_OF)})),
        interfaceOf<ImsResponseUnit>("vendor.corvexa.hardware.radio@2.9::IImsRadioResponse",
                                     reversed({HX_VERSIONS_IIMSRADIORESPONSE(RADIO_TEST_DESCRIPTOR_OF)})),
    };
}

// The digests of an object's hash chain, in chain order.
std::vector<std::vector<uint8_t>> hashChain(const sp<IBase>& object) {
    std::vector<std::vector<uint8_t>> hashes;
    EXPECT_TRUE(object->getHashChain([&](const auto& c) {
                          // Copies 32 bytes of each digest into its own vector, so whole digests
                          // can be compared with EXPECT_EQ.
                          for (const auto& h : c) hashes.emplace_back(h.data(), h.data() + 32);
                      }).isOk());
    return hashes;
}

TEST(Pattern, IdentityReportsTheWholeChain) {
    for (const Interface& i : interfaces()) {
        SCOPED_TRACE(i.name);
        sp<IBase> local = i.makeLocal();
        std::vector<std::string> chain;
        ASSERT_TRUE(local->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                             for (const auto& d : c) chain.push_back(d);
                         }).isOk());
        // The first entry is the interface itself, so the chain is one longer than the parents
        // list.
        ASSERT_EQ(chain.size(), i.parents.size() + 1);
        EXPECT_EQ(chain[0], i.descriptor);
        EXPECT_EQ(std::vector<std::string>(chain.begin() + 1, chain.end()), i.parents);
        std::string descriptor;
        ASSERT_TRUE(local->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
        EXPECT_EQ(descriptor, i.descriptor);

        std::vector<std::vector<uint8_t>> hashes = hashChain(local);
        ASSERT_EQ(hashes.size(), chain.size());
        // The chain ends at IBase, so the last digest must equal IBase's own hash.
        EXPECT_EQ(hashes.back(), std::vector<uint8_t>(IBase::kHash, IBase::kHash + 32));
        for (size_t a = 0; a < hashes.size(); ++a) {
            // No digest may be all zeros, and no two digests in one chain may be the same.
            EXPECT_NE(hashes[a], std::vector<uint8_t>(32, 0)) << a;
            for (size_t b = a + 1; b < hashes.size(); ++b) EXPECT_NE(hashes[a], hashes[b]) << a << " " << b;
        }
    }
}

TEST(Pattern, ChainLengthsAndSharedDigests) {
    std::vector<Interface> all = interfaces();
    std::vector<size_t> lengths;
    for (const Interface& i : all) lengths.push_back(i.parents.size() + 1);
    // The lengths follow the order of interfaces(): three chains of 13 entries, then the IMS chain
    // of 5.
    EXPECT_EQ(lengths, (std::vector<size_t>{13, 13, 13, 5}));
    // The IMS chain ends with IRadioResponse 1.1, 1.0 and IBase, as IRadioResponse's does.
    std::vector<std::vector<uint8_t>> response = hashChain(all[2].makeLocal()), ims = hashChain(all[3].makeLocal());
    ASSERT_EQ(ims.size(), 5u);
    ASSERT_EQ(response.size(), 13u);
    // These are the last three entries of each chain: ims[2..4] must equal response[10..12].
    EXPECT_EQ(std::vector<std::vector<uint8_t>>(ims.begin() + 2, ims.end()),
              std::vector<std::vector<uint8_t>>(response.begin() + 10, response.end()));
}

}  // namespace
}  // namespace radio_test

namespace hxtest {
// Runs the typed PatternSuite once for each type in Units, with the names prefixed Radio.
INSTANTIATE_TYPED_TEST_SUITE_P(Radio, PatternSuite, radio_test::Units);
}
