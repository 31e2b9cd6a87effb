/*
 * Builds XMP packets for fixtures and reads them back. packetWith goes through the library's
 * toolkit wrapper, while packetOfNewNamespaces assembles the text by hand from kRatedPacketHead
 * and kPacketTail. toolkitRead skips the library and calls the exempi C API directly, inside its
 * own xmp_init/xmp_terminate pair. mainCopiesHeldAtOnce makes every thread keep its registry use
 * until all threads hold one, so the recorded addresses are of copies held at the same time.
 */
#include "XmpProbe.h"

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Namespaces.h"
#include "meta/XmpRegistry.h"
#include "meta/XmpToolkit.h"

namespace stereo {
namespace testing {

const char kRatedPacketHead[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\"";
const char kPacketTail[] = "</rdf:Description></rdf:RDF></x:xmpmeta>";

std::string packetWith(const std::vector<XmpProp>& props) {
    EXPECT_TRUE(XmpToolkit::init());
    XmpToolkit::Meta meta = XmpToolkit::newEmpty();
    int error = 0;
    for (const XmpProp& p : props) {
        // The namespace is registered before its property is set, so setProperty meets it under
        // the given prefix; the registration's result is not checked.
        XmpToolkit::registerNamespace(p.nameSpace, p.prefix, nullptr);
        EXPECT_TRUE(XmpToolkit::setProperty(meta, p.nameSpace, p.name, p.value, &error));
    }
    std::string text;
    EXPECT_TRUE(XmpToolkit::serialize(meta, &text, &error));
    return text;
}

std::vector<const void*> mainCopiesHeldAtOnce(int threads) {
    std::vector<const void*> copies(threads, nullptr);
    std::mutex lock;
    std::condition_variable allHold;
    int holding = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const XmpRegistry::Use use = XmpRegistry::main();
            // A thread whose use is not valid leaves its slot null.
            if (use.valid()) copies[t] = &use.api();
            std::unique_lock<std::mutex> guard(lock);
            // Barrier: the last thread to arrive wakes the others. Each `use` ends only after this
            // wait, so no copy is released before every thread holds one.
            if (++holding == threads) allHold.notify_all();
            allHold.wait(guard, [&] { return holding == threads; });
        });
    }
    for (std::thread& worker : workers) worker.join();
    return copies;
}

std::string newNamespace(const std::string& stream, int packet, int i) {
    // For example, ("s", 2, 5) gives "urn:vistrel-test:s/2/5/".
    return "urn:vistrel-test:" + stream + "/" + std::to_string(packet) + "/" + std::to_string(i) + "/";
}

std::string packetOfNewNamespaces(const std::string& stream, int packet, int count) {
    std::string text = std::string(kRatedPacketHead) + " xmlns:CRefocus=\"" +
        std::string(ns::REFOCUS) + "\" CRefocus:JpsWidth=\"" + std::to_string(packet) + "\"><xmp:Identifier><rdf:Bag>";
    // Every bag item binds the same prefix p to a different namespace.
    for (int i = 0; i < count; ++i) text += "<rdf:li xmlns:p=\"" + newNamespace(stream, packet, i) + "\" p:V=\"v\"/>";
    return text + "</rdf:Bag></xmp:Identifier>" + kPacketTail;
}

std::string toolkitRead(const std::string& packet, const char* nameSpace, const std::string& path) {
    if (!xmp_init()) {
        ADD_FAILURE() << "the toolkit did not start";
        return "<absent>";
    }
    XmpPtr xmp = xmp_new(packet.data(), packet.size());
    XmpStringPtr value = xmp_string_new();
    // The value is read only when the packet parsed and the property exists, and it is copied into
    // `read` before the string is freed.
    const std::string read = xmp != nullptr && xmp_get_property(xmp, nameSpace, path.c_str(), value, nullptr)
                                 ? xmp_string_cstr(value)
                                 : "<absent>";
    xmp_string_free(value);
    if (xmp != nullptr) xmp_free(xmp);
    xmp_terminate();
    return read;
}

}  // namespace testing
}  // namespace stereo
