// What the shipped library fixes: its storage root, with no way to change it, and no
// test hook.
#include "meta/XmpRegistry.h"
#include "util/Utils.h"

namespace stereo {

std::string Utils::storageRoot() { return "/sdcard"; }

void Utils::atSaveStep(SaveStep, const std::string&) {}

bool XmpRegistry::startRefused(const char*) { return false; }

}  // namespace stereo
