// Storage root of the shipped library: fixed, with no way to change it.
#include "util/Utils.h"

namespace stereo {

std::string Utils::storageRoot() { return "/sdcard"; }

}  // namespace stereo
