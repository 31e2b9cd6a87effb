#include "XmpProbe.h"

#include <gtest/gtest.h>

#include "meta/XmpToolkit.h"

namespace stereo {
namespace testing {

std::string packetWith(const std::vector<XmpProp>& props) {
    EXPECT_TRUE(XmpToolkit::init());
    XmpToolkit::Meta meta = XmpToolkit::newEmpty();
    int error = 0;
    for (const XmpProp& p : props) {
        XmpToolkit::registerNamespace(p.nameSpace, p.prefix, nullptr);
        EXPECT_TRUE(XmpToolkit::setProperty(meta, p.nameSpace, p.name, p.value, &error));
    }
    std::string text;
    EXPECT_TRUE(XmpToolkit::serialize(meta, &text, &error));
    return text;
}

}  // namespace testing
}  // namespace stereo
