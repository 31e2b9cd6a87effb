// The process-wide maps, created once and kept to the end of the process (stubs and
// workers may still use them while the process exits).
#include <hidl/Static.h>

namespace android {
namespace hardware {
namespace details {

BnConstructorMap& gBnConstructorMap = *new BnConstructorMap;
BsConstructorMap& gBsConstructorMap = *new BsConstructorMap;
BnMap& gBnMap = *new BnMap;
ServicePrioMap& gServicePrioMap = *new ServicePrioMap;
ServiceSidMap& gServiceSidMap = *new ServiceSidMap;

}  // namespace details
}  // namespace hardware
}  // namespace android
