// What the shipped library fixes: its storage root and the dynamic loader's cache, with
// no way to change them, and no test hook.
#include "meta/LibrarySearch.h"
#include "meta/XmpWorker.h"
#include "meta/XmpRegistry.h"
#include "util/Utils.h"

namespace stereo {

std::string Utils::storageRoot() { return "/sdcard"; }

void Utils::atSaveStep(SaveStep, const std::string&) {}

bool XmpRegistry::startRefused(const char*) { return false; }

std::string LibrarySearch::cacheFile() { return "/etc/ld.so.cache"; }

void XmpWorker::atTask(pid_t) {}

}  // namespace stereo
