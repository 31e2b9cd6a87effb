// Implements the services declared in Utils.h on top of POSIX file calls, libpng and the arena
// allocator. The two switches are set once during static initialization by probing the marker
// paths that storageRoot() yields; after that they change only when assigned directly. Whole-file
// reads go through readRegularFile, which checks the opened descriptor with fstat and leaves the
// allocation to a callback. Writes create the parent folder and hand the save to FileSave. PNG
// encoding builds every object with a destructor before entering writePng, whose setjmp frame
// holds none.
#define LOG_TAG "Vistrel/Utils"

#include "util/Utils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cutils/trace.h>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <log/log.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "util/FileSave.h"
#include "util/NumberText.h"

namespace stereo {

namespace {

// An empty path means there is no storage root, so the switch stays off without any file-system
// call.
bool markerPresent(const std::string& path) {
    return !path.empty() && Utils::isFileExist(path.c_str()) == 0;
}

// Makes sure the directory part of `path` exists; only its last level is created.
void ensureParentDir(const std::string& path) {
    // For "/a/b.jpg" the parent "/a" is created if it is missing. A bare name or a file directly
    // under "/" needs nothing. Missing grandparents are not made, and the result is ignored, so
    // any failure shows up at the write.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    Utils::checkOrCreateDir(path.substr(0, slash).c_str());
}

// libpng's output callback: appends to a byte vector.
void appendPngChunk(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        // The error is only recorded inside the handler. png_error leaves by longjmp, which must
        // not unwind through a live catch block.
        failed = true;
    }
    if (failed) png_error(png, "out of memory");
}

// Output goes to memory, so a flush has nothing to do.
void flushNothing(png_structp) {}

// The part of the encoding that libpng may leave by longjmp: everything with a
// destructor is made by the caller before.
bool writePng(png_structp png, png_infop info, int width, int height, png_bytepp rows,
              std::vector<uint8_t>* out) {
    // setjmp returns nonzero when libpng later longjmps back here from an error in any call below.
    // The caller then destroys the structs on either path.
    if (setjmp(png_jmpbuf(png))) {
        ALOGE("setjmp(png_jmpbuf(png_ptr) failed");
        return false;
    }
    // Eight bits per channel, RGBA and no interlace, so each row is 4 * width bytes, as the caller
    // laid the rows out.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_set_write_fn(png, out, appendPngChunk, flushNothing);
    // The identity transform writes the rows as given, and every encoded byte reaches `out`
    // through appendPngChunk.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

// Evaluated once at load, during static initialization. A marker folder made later is not seen
// unless a flag is assigned.
bool Utils::ENABLE_BUFFER_DUMP = markerPresent(Utils::dumpRootPath());
bool Utils::ENABLE_GDEPTH = markerPresent(Utils::gdepthMarkerPath());

// Only existence is checked, not readability. access follows symbolic links, so a dangling link
// counts as missing.
int Utils::isFileExist(const char* path) {
    if (path == nullptr) return -1;
    return access(path, F_OK) == 0 ? 0 : -1;
}

int Utils::isDirExist(const char* path) {
    if (path == nullptr) return -1;
    // Opening the directory proves that it exists and can be read; an existing directory without
    // read permission reports -1.
    DIR* dir = opendir(path);
    if (dir == nullptr) return -1;
    closedir(dir);
    return 0;
}

int Utils::checkOrCreateDir(const char* path) {
    if (path == nullptr) return -1;
    if (isDirExist(path) == 0) return 0;
    // If the path exists but is not a directory, mkdir fails and -1 is returned. Only the last
    // level is created.
    return mkdir(path, 0700) == 0 ? 0 : -1;
}

void Utils::int2str(const int& value, std::string& out) { out = NumberText::formatInt(value); }

void Utils::d2str(const double& value, std::string& out) { out = NumberText::formatDouble(value); }

std::string Utils::buffer2Str(const StereoBuffer& buffer) { return buffer2Str(buffer, 0, buffer.size); }

std::string Utils::buffer2Str(const StereoBuffer& buffer, unsigned length) {
    return buffer2Str(buffer, 0, length);
}

// An offset at or past the end gives an empty string. Otherwise the length is clipped to what is
// left: with size 10, offset 8 and length 5, 2 bytes are taken. NUL bytes are kept because the
// length is given explicitly.
std::string Utils::buffer2Str(const StereoBuffer& buffer, unsigned offset, unsigned length) {
    if (buffer.data == nullptr || offset >= buffer.size) return std::string();
    const unsigned n = std::min(length, buffer.size - offset);
    return std::string(reinterpret_cast<const char*>(buffer.data) + offset, n);
}

std::string Utils::intToHexString(int value) {
    char text[16];
    // Casting to unsigned prints a negative value as its 32-bit two's-complement form, so -1 gives
    // "0xFFFFFFFF". The 16 bytes hold those 10 characters and the NUL.
    snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

void Utils::readFileToBuffer(const std::string& path, StereoBuffer& out) {
    // The temporary StereoBuffer only carries the arena pointer back; readRegularFile pairs it
    // with the file's size.
    readRegularFile(path, [](uint32_t size) {
        StereoBuffer buffer;
        BufferManager::createBuffer(size, buffer);
        return buffer.data;
    }, out);
}

void Utils::readRegularFile(const std::string& path, const std::function<uint8_t*(uint32_t)>& allocate,
                            StereoBuffer& out) {
    // A missing file returns before any trace or log is made, so this common case stays quiet.
    if (isFileExist(path.c_str()) != 0) return;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Utils-readFileToBuffer");
    // Non-blocking, so that a FIFO or device cannot stall the caller; only regular
    // files are read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ALOGE("<readFileToBuffer> read fail, error: %s ", strerror(errno));
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ALOGE("<readFileToBuffer> cannot stat file, error: %s ", strerror(errno));
        close(fd);
        return;
    }
    // Directories, FIFOs, devices and files of 4 GiB or more are refused, because the size travels
    // in 32 bits. The logged error is EISDIR for a directory, EFBIG for a regular file that is too
    // large, and EINVAL for anything else.
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        ALOGE("<readFileToBuffer> read fail, error: %s ", strerror(error));
        close(fd);
        return;
    }
    const uint32_t size = static_cast<uint32_t>(st.st_size);
    uint8_t* bytes = nullptr;
    // If the allocator throws, the descriptor is closed before the exception goes on to the
    // caller.
    try {
        bytes = allocate(size);
    } catch (...) {
        close(fd);
        throw;
    }
    uint32_t done = 0;
    // The loop reads up to the size fstat gave, so a file that grew since then is cut at that
    // size. EINTR retries the read. An error, or an end of file reached early because the file
    // shrank, leaves `done` short.
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    close(fd);
    if (done != size) {
        ALOGE("<readFileToBuffer> short read, %u of %u bytes", done, size);
        return;
    }
    out = StereoBuffer(bytes, size);
}

bool Utils::writeBufferToFile(const std::string& path, const StereoBuffer& data) {
    // An empty buffer is refused before any folder is made or any file is touched.
    if (data.isEmpty()) return false;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Utils-writeBufferToFile");
    ensureParentDir(path);

    // The write is attempted only when FileSave reports that it is ready.
    FileSave save(path);
    return save.ready() && save.write(data);
}

void Utils::writeStringToFile(const std::string& path, const std::string& text) {
    // The stream is never checked, so a folder or open failure simply writes nothing.
    if (text.empty()) return;
    ensureParentDir(path);
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    out << text;
}

std::string Utils::getFileNameFromPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path without '/' is returned whole; a path ending in '/' gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Utils::encodePng(const StereoBuffer& gray, int width, int height, StereoBuffer& out) {
    // Non-positive sizes become 0 pixels and are refused. The 64-bit product keeps int from
    // overflowing, and the RGBA size must stay below 2^31 bytes: 1000 x 1000 needs 1,000,000 gray
    // bytes and 4,000,000 RGBA bytes.
    const uint64_t pixels = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
    if (pixels == 0 || gray.data == nullptr || pixels > gray.size || 4 * pixels >= (uint64_t(1) << 31)) {
        ALOGE("<encodePng> invalid image, width: %d, height: %d, buffer size: %u", width, height, gray.size);
        return;
    }
    png_structp png = png_create_write_struct("1.6.25", nullptr, nullptr, nullptr);
    if (png == nullptr) {
        ALOGE("png_create_write_struct fail");
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        ALOGE("png_create_info_struct fail");
        png_destroy_write_struct(&png, nullptr);
        return;
    }
    // The depth value travels in the alpha channel; red, green and blue stay 0xFF.
    std::vector<uint8_t> rgba(static_cast<size_t>(4 * pixels), 0xFF);
    // Pixel i puts its gray byte at index 4i+3, so pixel 2 writes index 11.
    for (uint64_t i = 0; i < pixels; ++i) rgba[4 * i + 3] = gray.data[i];
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // Row y starts 4 * width * y bytes in. libpng keeps only these pointers, so `rgba` and `rows`
    // must outlive writePng.
    for (int y = 0; y < height; ++y) rows[y] = rgba.data() + size_t(y) * size_t(width) * 4;
    std::vector<uint8_t> encoded;
    // Reserving about the gray size plus header room cuts the number of reallocations in
    // appendPngChunk.
    encoded.reserve(static_cast<size_t>(pixels) + 1024);
    const bool ok = writePng(png, info, width, height, rows.data(), &encoded);
    // The structs are destroyed whether writePng returned normally or through its setjmp branch.
    png_destroy_write_struct(&png, &info);
    if (!ok) return;
    StereoBuffer result;
    // The encoded bytes are copied into an arena buffer, and `out` is assigned only on success.
    BufferManager::createBuffer(static_cast<uint32_t>(encoded.size()), result);
    memcpy(result.data, encoded.data(), encoded.size());
    out = result;
}

std::string Utils::dumpRootPath() {
    const std::string root = storageRoot();
    return root.empty() ? std::string() : root + "/dumpJps";
}

std::string Utils::gdepthMarkerPath() {
    const std::string root = storageRoot();
    // Leading slashes are stripped, so "/sdcard" gives "sdcard/ENABLE_GDEPTH". A root made only of
    // slashes counts as no root.
    const size_t start = root.find_first_not_of('/');
    if (start == std::string::npos) return std::string();
    return root.substr(start) + "/ENABLE_GDEPTH";
}

std::string Utils::dumpFolder(const std::string& debugDir) {
    const std::string root = dumpRootPath();
    if (root.empty()) return std::string();
    // A name is used only if it cannot leave the dump root: it has no separator, no NUL, and is
    // not "." or "..". For example, "../x" gives root + "/unnamed/".
    const bool safe = !debugDir.empty() && debugDir != "." && debugDir != ".." &&
                      debugDir.find('/') == std::string::npos &&
                      debugDir.find('\0') == std::string::npos;
    return root + "/" + (safe ? debugDir : std::string("unnamed")) + "/";
}

}  // namespace stereo
