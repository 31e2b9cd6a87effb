// Hooks of the test variant of libvistrel (libvistrel_testing.so); the shipped library
// has none of them.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

#include "parser/ParserFactory.h"
#include "util/Utils.h"

namespace stereo {
namespace testing {

// The storage root that holds "dumpJps" and "ENABLE_GDEPTH". Empty unless the
// environment variable VISTREL_TEST_STORAGE_ROOT named one when the library was loaded.
void setStorageRoot(const std::string& root);

// Runs `hook` with the step's path (see Utils::SaveStep) at `step` of every replacing
// write of this process; an empty hook runs nothing.
void setSaveHook(Utils::SaveStep step, std::function<void(const std::string& path)> hook);

// While `refused` holds, every start of the library's XMP toolkit in the copy `copy`
// ("main" or "spare"; empty: both) fails as a failed start of the toolkit itself does;
// setting it starts the toolkit afresh as soon as nothing of it is in use, so that the
// next call that needs it meets the refusal. Clearing it lets the next call that needs
// the copy start it at once, without the pause that follows a failed start.
void setToolkitStartsRefused(bool refused, const std::string& copy = "");

// The dynamic loader's cache that the library reads when it looks for the XMP toolkit's
// file (see LibrarySearch); "/etc/ld.so.cache" until set.
void setLoaderCache(const std::string& file);

// Lets the next use of a copy of the toolkit that failed to start try again at once,
// without the pause that follows a failed start.
void retryToolkitNow();

// Runs `hook` on a thread of the library's XMP toolkit workers before each piece of the
// toolkit's work that it does for a caller, with the caller's kernel thread id; an empty
// hook runs nothing.
void setWorkerTaskHook(std::function<void(pid_t caller)> hook);

// Puts a parser creator into the factory's slot of `type` for the life of the object.
class ScopedParserCreator {
public:
    ScopedParserCreator(int type, ParserFactory::Creator creator);
    ~ScopedParserCreator();
    ScopedParserCreator(const ScopedParserCreator&) = delete;
    ScopedParserCreator& operator=(const ScopedParserCreator&) = delete;

private:
    int mType;
    ParserFactory::Creator mSaved;
};

}  // namespace testing
}  // namespace stereo
