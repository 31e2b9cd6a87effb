/*
 * Builds the benchmark's stereo test photos and provides small file and process helpers.
 * PhotoFixture::init must run first: it makes a temporary folder, encodes two JPEGs with cjpeg
 * into it, and starts the XMP toolkit. make() then builds a standard and an extended XMP packet
 * plus noise payloads for a PhotoSpec, packs them around one of the two JPEGs, and writes the
 * result into that folder. All generated bytes come from noise() with fixed seeds, so every run
 * produces the same photos. The destructor deletes the folder.
 */
#include "PhotoFixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "BufferManager.h"
#include "Namespaces.h"
#include "meta/XmpToolkit.h"
#include "pack/PackUtils.h"
#include "pack/PackerManager.h"
#include "util/Base64.h"

using namespace stereo;

namespace benchfixture {

const std::vector<PhotoSpec>& standardSpecs() {
    static const std::vector<PhotoSpec> specs = {
        {"photo-7mb", 1480000, 0, {{"DEPTHBF", 512 << 10}, {"LDCDATA", 256 << 10}}},
        {"photo-26mb", 4 << 20, 1 << 20,
         {{"JPSDATA", 8 << 20}, {"CLRIMAG", 4 << 20}, {"DEPTHBF", 2 << 20}, {"LDCDATA", 1 << 20}}},
    };
    return specs;
}

const PhotoSpec& smallSpec() {
    static const PhotoSpec spec = {
        "photo-small", 70000, 160 * 120, {{"JPSDATA", 100000}, {"DEPTHBF", 384}, {"LDCDATA", 70000}}, true};
    return spec;
}

const PhotoSpec& smallXmpSpec() {
    static const PhotoSpec spec = {"photo-12mp-small-xmp", 0, 700, {}, false, 1500};
    return spec;
}

const PhotoSpec& largeXmpSpec() {
    // 1500 << 10 = 1536000 bytes, which base64 turns into 2048000, the 2 MB extended packet.
    static const PhotoSpec spec = {"photo-12mp-large-xmp", 0, 1500 << 10, {}, false, 1500};
    return spec;
}

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // The same seed always gives the same bytes; the loop is an xorshift generator whose low byte
    // fills each output byte.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

bool writeAll(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // Success needs both a full fwrite and a clean fclose, so an error while flushing buffered
    // bytes also counts as failure.
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    // An unopenable file returns empty, just like an empty file, so callers cannot tell the two
    // apart.
    if (f == nullptr) return out;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    fclose(f);
    return out;
}

namespace {

// Runs a program from an argument vector and waits for it; its standard output goes to
// `output` when given (else, with `quiet`, to /dev/null, as its standard error does).
bool spawn(const std::vector<std::string>& argv, bool quiet,
           const std::vector<std::pair<std::string, std::string>>& env, std::string* output) {
    int pipeEnds[2] = {-1, -1};
    // A pipe is made only when output is captured; when fork fails, the parent closes the write
    // end, reads EOF at once, and returns false because pid is not above 0.
    if (output != nullptr && pipe(pipeEnds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
        }
        // This comes after the quiet redirection, so captured output overrides /dev/null for
        // standard output while standard error stays discarded.
        if (output != nullptr) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        for (const auto& variable : env) setenv(variable.first.c_str(), variable.second.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path to the program; if exec fails,
        // exit code 127 makes the parent report failure.
        execv(args[0], args.data());
        _exit(127);
    }
    // The pipe is drained to EOF before waitpid, so a child that writes more than the pipe holds
    // cannot block forever; reads interrupted by a signal are retried.
    if (output != nullptr) {
        close(pipeEnds[1]);
        char chunk[4096];
        ssize_t n;
        while ((n = read(pipeEnds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) output->append(chunk, size_t(n));
        close(pipeEnds[0]);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool run(const std::vector<std::string>& argv, bool quiet, const std::vector<std::pair<std::string, std::string>>& env) {
    return spawn(argv, quiet, env, nullptr);
}

bool runForOutput(const std::vector<std::string>& argv, std::string* output,
                  const std::vector<std::pair<std::string, std::string>>& env) {
    // Never quiet, so the child's standard error still reaches this process.
    return spawn(argv, false, env, output);
}

bool PhotoFixture::init(const char* cjpeg) {
    char templ[] = "/tmp/vistrel-bench-XXXXXX";
    // mkdtemp fills in the XXXXXX in templ, and mDir must be set before makeJpeg, which writes
    // into it.
    if (mkdtemp(templ) == nullptr) return false;
    mDir = templ;
    mJpeg = makeJpeg(cjpeg, 4000, 3000, "main");
    mSmallJpeg = makeJpeg(cjpeg, 640, 480, "small");
    // Because of short-circuiting, the XMP toolkit is started only when both JPEGs were made.
    return !mJpeg.empty() && !mSmallJpeg.empty() && XmpToolkit::init();
}

std::vector<uint8_t> PhotoFixture::makeJpeg(const char* cjpeg, int w, int h, const std::string& name) const {
    // Gradients with a little noise, so that it compresses like a photo (about 4 MB at
    // 12 megapixels).
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    const std::vector<uint8_t> grain = noise(size_t(w) * h, 3);
    ppm.reserve(ppm.size() + size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // g ranges over 0..15; for x = 3999 and w = 4000, red is 254 + 15 = 269, which & 0xFF
            // wraps to 13.
            const int g = grain[size_t(y) * w + x] & 15;
            ppm.push_back(static_cast<char>((x * 255 / w + g) & 0xFF));
            ppm.push_back(static_cast<char>((y * 255 / h + g) & 0xFF));
            ppm.push_back(static_cast<char>(((x + y) / 16 + g) & 0xFF));
        }
    const std::string ppmPath = mDir + "/" + name + ".ppm", jpgPath = mDir + "/" + name + ".jpg";
    if (!writeAll(ppmPath, ppm.data(), ppm.size())) return {};
    // The PPM text (about 36 MB at 4000 x 3000) is freed before cjpeg runs, which lowers this
    // process's peak memory.
    ppm.clear();
    ppm.shrink_to_fit();
    const bool made = run({cjpeg, "-quality", "90", "-outfile", jpgPath, ppmPath});
    // The PPM is deleted whether or not cjpeg succeeded; the .jpg stays in mDir until the
    // destructor removes the folder.
    unlink(ppmPath.c_str());
    return made ? readAll(jpgPath) : std::vector<uint8_t>();
}

PhotoFixture::~PhotoFixture() {
    // An empty mDir means init never made the folder, so there is nothing to remove.
    if (!mDir.empty()) run({"/bin/rm", "-rf", mDir});
}

Photo PhotoFixture::make(const PhotoSpec& spec) {
    // A small standard packet with a title, refocus sizes and Google's focus, image and depth-map
    // properties, and an extended packet with the clear image and the depth map; the
    // standard packet names the extended one by its GUID.
    int error = 0;
    XmpToolkit::Meta extended = XmpToolkit::newEmpty();
    XmpToolkit::registerNamespace(ns::GIMAGE, "GImage", nullptr);
    XmpToolkit::registerNamespace(ns::GDEPTH, "GDepth", nullptr);
    // With both sizes zero, the extended packet is still serialized and hashed, just with no data.
    if (spec.clearImageBytes > 0) {
        const std::vector<uint8_t> clear = noise(spec.clearImageBytes, 9);
        XmpToolkit::setProperty(extended, ns::GIMAGE, "Data", Base64::encode(clear.data(), clear.size()), &error);
    }
    if (spec.depthMapBytes > 0) {
        const std::vector<uint8_t> depthMap = noise(spec.depthMapBytes, 10);
        XmpToolkit::setProperty(extended, ns::GDEPTH, "Data", Base64::encode(depthMap.data(), depthMap.size()),
                                &error);
    }
    std::string extendedText;
    if (!XmpToolkit::serialize(extended, &extendedText, &error)) return Photo();
    const std::string guid = PackUtils::getMD5(
        StereoBuffer(reinterpret_cast<uint8_t*>(&extendedText[0]), static_cast<uint32_t>(extendedText.size())));

    // A title in the form the XMP schema gives it (an alternative of languages), as a
    // gallery finds it and as a title edit changes it.
    static const char kTitled[] =
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
        "Untitled</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>";
    // The size excludes the array's terminating NUL.
    XmpToolkit::Meta standard = XmpToolkit::parse(kTitled, sizeof kTitled - 1, &error);
    if (!standard.valid()) return Photo();
    XmpToolkit::registerNamespace(ns::REFOCUS, "CRefocus", nullptr);
    XmpToolkit::registerNamespace(ns::GFOCUS, "GFocus", nullptr);
    XmpToolkit::registerNamespace(ns::XMP_NOTE, ns::XMP_NOTE_PREFIX, nullptr);
    XmpToolkit::setProperty(standard, ns::REFOCUS, "DOF", "8", &error);
    for (const char* name : {"JpsWidth", "JpsHeight", "MaskWidth", "MaskHeight", "ViewWidth", "ViewHeight",
                             "MetaBufferWidth", "MetaBufferHeight", "DepthBufferWidth", "DepthBufferHeight",
                             "XmpDepthWidth", "XmpDepthHeight", "LdcWidth", "LdcHeight", "MacDac"})
        XmpToolkit::setProperty(standard, ns::REFOCUS, name, "1024", &error);
    for (const char* name : {"BlurAtInfinity", "FocalDistance", "FocalPointX", "FocalPointY"})
        XmpToolkit::setProperty(standard, ns::GFOCUS, name, "0.5", &error);
    XmpToolkit::setProperty(standard, ns::GIMAGE, "Mime", "image/jpeg", &error);
    XmpToolkit::setProperty(standard, ns::GDEPTH, "Format", "RangeInverse", &error);
    XmpToolkit::setProperty(standard, ns::GDEPTH, "Near", "17.3202", &error);
    XmpToolkit::setProperty(standard, ns::GDEPTH, "Far", "111.882", &error);
    XmpToolkit::setProperty(standard, ns::GDEPTH, "Mime", "image/png", &error);
    XmpToolkit::setProperty(standard, ns::XMP_NOTE, ns::HAS_EXTENDED_XMP, guid, &error);
    if (spec.standardTextBytes > 0) {
        XmpToolkit::registerNamespace("http://ns.adobe.com/xap/1.0/", "xmp", nullptr);
        std::string text;
        // Words are appended until the target is reached, so the label can exceed
        // standardTextBytes by at most one word of up to 7 bytes; for smallXmpSpec's 1500 it ends
        // between 1500 and 1506 bytes.
        for (size_t i = 0; text.size() < spec.standardTextBytes; ++i) text += "word" + std::to_string(i % 97) + " ";
        XmpToolkit::setProperty(standard, "http://ns.adobe.com/xap/1.0/", "Label", text, &error);
    }
    std::string standardText;
    if (!XmpToolkit::serialize(standard, &standardText, &error)) return Photo();

    std::vector<std::vector<uint8_t>> data;
    auto* map = new CustomizedBufMap;
    uint32_t seed = 20;
    // std::map visits tags in sorted order, so seeds follow that order: for smallSpec, DEPTHBF
    // gets 20, JPSDATA 21 and LDCDATA 22.
    for (const auto& entry : spec.payloads) {
        data.push_back(noise(entry.second, seed++));
        (*map)[entry.first] = StereoBuffer(data.back().data(), static_cast<uint32_t>(data.back().size()));
    }
    // A copy, because StereoBuffer takes a non-const pointer and the fixture's JPEGs are shared by
    // every photo.
    std::vector<uint8_t> jpeg = spec.smallImage ? mSmallJpeg : mJpeg;
    PackInfo info;
    info.unpackedJpgBuf = StereoBuffer(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    info.unpackedStandardXmpBuf =
        StereoBuffer(reinterpret_cast<uint8_t*>(&standardText[0]), static_cast<uint32_t>(standardText.size()));
    info.unpackedExtendedXmpBuf =
        StereoBuffer(reinterpret_cast<uint8_t*>(&extendedText[0]), static_cast<uint32_t>(extendedText.size()));
    info.setCustomizedBufMap(map);
    const StereoBuffer packed = PackerManager::pack(&info);
    Photo photo;
    photo.path = mDir + "/" + spec.name + ".jpg";
    photo.size = packed.size;
    photo.extendedXmpSize = extendedText.size();
    // A failed pack or write returns a default Photo, whose empty path is how callers detect
    // failure.
    if (packed.isEmpty() || !writeAll(photo.path, packed.data, packed.size)) photo = Photo();
    // Buffers are released only after writeAll has used packed.data.
    BufferManager::releaseAll();
    return photo;
}

}  // namespace benchfixture
