// Small services of the library: the two switches read at load, whole-file reading
// and writing, directory checks, numbers as metadata text, byte-to-string helpers, the
// debug dump folder of a photo and the PNG encoding of depth maps.
#pragma once

#include <functional>
#include <string>

#include "StereoBuffer.h"

namespace stereo {

class Utils {
public:
    // Debug dumps are written below dumpRootPath() while its folder existed at load.
    static bool ENABLE_BUFFER_DUMP;
    // Captures also write Google depth-map properties while gdepthMarkerPath() existed
    // at load.
    static bool ENABLE_GDEPTH;

    // 0 when the path exists, -1 otherwise or for a null path.
    static int isFileExist(const char* path);
    // 0 when the path opens as a directory, -1 otherwise.
    static int isDirExist(const char* path);
    // 0 when the path is a directory or was created as one (mode 0700), -1 otherwise.
    static int checkOrCreateDir(const char* path);

    static void int2str(const int& value, std::string& out);
    // 6 significant digits, general notation.
    static void d2str(const double& value, std::string& out);

    // The buffer's bytes as a string; the ranges are clipped to the buffer.
    static std::string buffer2Str(const StereoBuffer& buffer);
    static std::string buffer2Str(const StereoBuffer& buffer, unsigned length);
    static std::string buffer2Str(const StereoBuffer& buffer, unsigned offset, unsigned length);
    // "0x" and the 32-bit value in upper-case hexadecimal.
    static std::string intToHexString(int value);

    // Loads a whole regular file into a new arena buffer. A missing file returns at once
    // without a log; any failure leaves `out` unchanged.
    static void readFileToBuffer(const std::string& path, StereoBuffer& out);
    // The same into memory of the file's size that `allocate` gives.
    static void readRegularFile(const std::string& path, const std::function<uint8_t*(uint32_t)>& allocate,
                                StereoBuffer& out);
    // Replaces the file (symbolic links followed by the kernel) with `data` atomically: a
    // temporary file in the same folder, given the old group, mode, ACL and extended
    // attributes before it has a name, checked writes, fsync, rename, fsync of the folder;
    // on failure the old file stays. A file that another user owns, that has more than
    // one link, that is mounted over another, whose folder refuses a new name or lets
    // none go, or whose rights the temporary cannot be given is written in place instead:
    // checked writes, cut to the new length, fsync. Any other reason a temporary cannot be
    // made (no room, no inode) fails the write. The log tells which way was taken. A file
    // that the caller may not write (as the kernel answers for a write) is left as it is,
    // with the failure logged. Temporary files that earlier writes of the file left behind,
    // their process gone, are removed first. False on failure; an empty `data` does
    // nothing.
    static bool writeBufferToFile(const std::string& path, const StereoBuffer& data);
    // Steps of a replacing write, each with the path it concerns.
    enum class SaveStep {
        kTemporaryMade,    // a new temporary file, before its writer locks it ("" when unnamed)
        kLeftoverChecked,  // a leftover temporary, locked and checked, before it is removed
        kBeforeRename,     // the complete temporary, before it is renamed over the file
    };
    // Called by a replacing write at each step. Nothing in the shipped library; the test
    // variant runs the hook that a test installed for the step (testing::setSaveHook), to
    // stop or end a writer there, or to run another write.
    static void atSaveStep(SaveStep step, const std::string& path);
    // Writes a text file (debug dumps); failures are silent. Empty text does nothing.
    static void writeStringToFile(const std::string& path, const std::string& text);
    // Text after the last '/'.
    static std::string getFileNameFromPath(const std::string& path);

    // Encodes a gray image (one byte per pixel) as an 8-bit RGBA PNG whose alpha carries
    // the gray value; `out` receives a new arena buffer. Refuses sizes that the gray
    // buffer does not cover.
    static void encodePng(const StereoBuffer& gray, int width, int height, StereoBuffer& out);

    // Root of the device storage that holds the two marker paths ("/sdcard"). Empty
    // means no storage: both switches stay off and no dump is written.
    static std::string storageRoot();
    // root + "/dumpJps", or empty without a root.
    static std::string dumpRootPath();
    // The root without its leading '/', + "/ENABLE_GDEPTH": a path relative to the
    // working directory; empty without a root.
    static std::string gdepthMarkerPath();
    // Folder of a record's debug dumps: dumpRootPath() + "/" + debugDir + "/". A name
    // that is empty, ".", ".." or holds a '/' becomes "unnamed". Empty without a root.
    static std::string dumpFolder(const std::string& debugDir);
};

}  // namespace stereo
