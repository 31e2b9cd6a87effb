// The saves' lines keep the tag of the utility that makes them.
#define LOG_TAG "Vistrel/Utils"

#include "util/FileSave.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <log/log.h>

#include "replace/Replacement.h"
#include "util/Utils.h"

namespace stereo {

namespace {

// Saves go through the replace component, with the library's own temporary names
// (".NAME.tmp-" and 16 hexadecimal digits) and its save steps as hooks.
static_assert(static_cast<int>(Utils::SaveStep::kTemporaryMade) == static_cast<int>(replace::Step::kTemporaryMade) &&
                  static_cast<int>(Utils::SaveStep::kLeftoverChecked) == static_cast<int>(replace::Step::kLeftoverChecked) &&
                  static_cast<int>(Utils::SaveStep::kBeforeRename) == static_cast<int>(replace::Step::kBeforeRename),
              "the save steps are the component's");
void onSaveStep(replace::Step step, const char* path, void*) {
    Utils::atSaveStep(static_cast<Utils::SaveStep>(step), path);
}

replace::Settings photoSaves() {
    replace::Settings settings({".", ".tmp-"}, 0666, /*followLinks=*/true, /*syncFolder=*/true, onSaveStep);
    settings.turnWaitMs = FileSave::kTurnWaitMs;
    return settings;
}

// The file `path` leads to, for the log.
std::string shownPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

void logFailure(int error) {
    ALOGE("<writeBufferToFile> write fail, error: %s ", strerror(error));
}

}  // namespace

FileSave::FileSave(const std::string& path) : mPath(path), mSave(new replace::Replacement(photoSaves())) {
    // Links are followed by the kernel: the file a symbolic link points to is written, not
    // the link. A file that the caller may not write stays as it is, as a plain write
    // would leave it; another user's file, one with several links, or one whose folder
    // or rights do not allow a replace is written in place.
    replace::Way way = mSave->prepare(mPath.c_str());
    if (way == replace::Way::kRefused || way == replace::Way::kFailed) {
        if (mSave->temporariesTaken())
            ALOGE("<writeBufferToFile> write fail, error: %s ", "each temporary file was taken before its lock");
        else
            logFailure(mSave->error());
        return;
    }
    if (way == replace::Way::kInPlace)
        ALOGI("<writeBufferToFile> %s written in place: %s", shownPath(mPath).c_str(), mSave->reason());
    // An in-place write takes its turn now, before the caller reads the file.
    if (const int error = mSave->takeTurn()) {
        if (error == replace::kInUse)
            ALOGE("<writeBufferToFile> %s is in use by another process (no turn within %d ms), the file is left "
                  "as it was",
                  shownPath(mPath).c_str(), kTurnWaitMs);
        else if (error == replace::kNameTaken)
            ALOGE("<writeBufferToFile> %s: another file took its name while the write waited for its turn, the file "
                  "is left as it was",
                  shownPath(mPath).c_str());
        else
            logFailure(error);
        return;
    }
    mReady = way == replace::Way::kInPlace || way == replace::Way::kReplace;
}

FileSave::~FileSave() = default;

bool FileSave::write(const StereoBuffer& data) {
    if (!mReady || data.isEmpty()) return false;
    mReady = false;
    const bool replacing = mSave->way() == replace::Way::kReplace && mSave->destination().exists();
    if (mSave->save(data.data, data.size) != 0) {
        logFailure(mSave->error());
        return false;
    }
    if (replacing) ALOGI("<writeBufferToFile> %s replaced", shownPath(mPath).c_str());
    if (const int error = mSave->folderSyncError())
        ALOGW("<writeBufferToFile> %s saved, but its folder could not be synced (%s): a power cut may undo the save",
              shownPath(mPath).c_str(), strerror(error));
    return true;
}

}  // namespace stereo
