// One save of a file through the replace component, begun before its bytes are known: a
// rewrite begins it, reads the file and writes the result through it. Where the file is to
// be written in place, the save takes its turn with the file's other in-place writers when
// it begins (waiting at most kTurnWaitMs), so that what the rewrite reads is no other
// write's half and two rewrites at once end as one whole version.
#pragma once

#include <memory>
#include <string>

#include "StereoBuffer.h"

namespace replace __attribute__((visibility("hidden"))) {
class Replacement;
}

namespace stereo {

class __attribute__((visibility("hidden"))) FileSave {
public:
    // The most a save waits for its turn: another process may hold the file locked.
    static constexpr int kTurnWaitMs = 3000;

    // Decides how `path` is saved (links followed by the kernel) and, for an in-place
    // write, takes its turn; the log tells the way, or why there is none.
    explicit FileSave(const std::string& path);
    ~FileSave();
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;

    // Whether write() can be tried.
    bool ready() const { return mReady; }
    // Writes `data` the way decided (see Utils::writeBufferToFile); false, after a log,
    // when it did not land. A save never begun leaves the file as it was.
    bool write(const StereoBuffer& data);

private:
    std::string mPath;
    std::unique_ptr<replace::Replacement> mSave;
    bool mReady = false;
};

}  // namespace stereo
