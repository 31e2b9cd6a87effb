// Short aliases for the namespaces of the radio interface packages, used by the method tables
// and the type lists: ::hx::r10 is android.hardware.radio@1.0, ::hx::v25 the maker's @2.5, and so on.
#pragma once

namespace android::hardware::radio::V1_0 {}
namespace android::hardware::radio::V1_1 {}
namespace vendor::corvexa::hardware::radio::V2_0 {}
namespace vendor::corvexa::hardware::radio::V2_1 {}
namespace vendor::corvexa::hardware::radio::V2_2 {}
namespace vendor::corvexa::hardware::radio::V2_3 {}
namespace vendor::corvexa::hardware::radio::V2_4 {}
namespace vendor::corvexa::hardware::radio::V2_5 {}
namespace vendor::corvexa::hardware::radio::V2_6 {}
namespace vendor::corvexa::hardware::radio::V2_7 {}
namespace vendor::corvexa::hardware::radio::V2_8 {}
namespace vendor::corvexa::hardware::radio::V2_9 {}

namespace hx {
namespace r10 = ::android::hardware::radio::V1_0;
namespace r11 = ::android::hardware::radio::V1_1;
namespace v20 = ::vendor::corvexa::hardware::radio::V2_0;
namespace v21 = ::vendor::corvexa::hardware::radio::V2_1;
namespace v22 = ::vendor::corvexa::hardware::radio::V2_2;
namespace v23 = ::vendor::corvexa::hardware::radio::V2_3;
namespace v24 = ::vendor::corvexa::hardware::radio::V2_4;
namespace v25 = ::vendor::corvexa::hardware::radio::V2_5;
namespace v26 = ::vendor::corvexa::hardware::radio::V2_6;
namespace v27 = ::vendor::corvexa::hardware::radio::V2_7;
namespace v28 = ::vendor::corvexa::hardware::radio::V2_8;
namespace v29 = ::vendor::corvexa::hardware::radio::V2_9;
}  // namespace hx
