// Rewriting a large stereo photo: libvistrel's unpack and repack against the floor
// (read the bytes, write them back atomically) and against exiv2 rewriting its XMP.
// Reading its Google depth data through the accessor, against its parts: parsing the
// XMP packets and decoding the base64 image. Reading its refocus configuration and its
// depth information, against the floor (reading the file's bytes) and against exiftool
// extracting the same images. Packing a capture with the ENABLE_GDEPTH switch off and on,
// and writing the photo, against the floor of writing as many bytes and against exiftool
// writing the same Google depth-map data.
//
//   build/bin/vistrel_bench [--benchmark_filter=...]
//
// The fixture is made at start in a temporary directory: a 4000x3000 JPEG from cjpeg,
// packed with an 8 MB JPS, a 4 MB clear image, a 2 MB depth buffer and 1 MB of LDC data
// as APP15 payloads and a 7 MB extended XMP packet (the 4 MB clear image and a 1 MB
// depth map as base64). A second photo lacks the clear-image payload, so that the
// refocus read takes the clear image from the extended packet. The capture packs the
// same JPEG with a 1 MB JPS, a 4 MB clear image, a 1024 x 1024 depth map, 1 MB of LDC
// data and a 1 MB depth buffer.
#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <liblog/capture.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "Namespaces.h"
#include "Vistrel.h"
#include "meta/XmpMeta.h"
#include "meta/XmpToolkit.h"
#include "pack/PackUtils.h"
#include "pack/PackerManager.h"
#include "util/Base64.h"
#include "util/Utils.h"

using namespace stereo;

namespace {

struct Fixture {
    std::string dir;
    std::string photo;  // the packed photo, rewritten by each benchmark in its own copy
    size_t size = 0;
    std::string photoWithoutClearPayload;  // the same without the CLRIMAG payload
    size_t sizeWithoutClearPayload = 0;
    std::string extendedXmp;  // its extended packet: GImage:Data and GDepth:Data as base64
    std::vector<uint8_t> mainJpeg;
};

constexpr uint32_t kClearImageSize = 4 << 20;
constexpr uint32_t kDepthMapSize = 1 << 20;
constexpr uint32_t kDepthBufferSize = 2 << 20;
constexpr uint32_t kLdcSize = 1 << 20;
Fixture gFixture;

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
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
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    fclose(f);
    return out;
}

// Runs a program from an argument vector; with `quiet` its output goes to /dev/null.
bool run(const std::vector<std::string>& argv, bool quiet = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

StereoBuffer view(std::vector<uint8_t>& b) { return StereoBuffer(b.data(), static_cast<uint32_t>(b.size())); }

bool makeFixture() {
    char templ[] = "/tmp/vistrel-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) return false;
    gFixture.dir = templ;
    // A 12-megapixel image: gradients with noise, so that it compresses like a photo.
    const int w = 4000, h = 3000;
    std::string ppm = "P6\n4000 3000\n255\n";
    const std::vector<uint8_t> grain = noise(size_t(w) * h, 3);
    ppm.reserve(ppm.size() + size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int g = grain[size_t(y) * w + x] & 31;
            ppm.push_back(static_cast<char>((x * 255 / w + g) & 0xFF));
            ppm.push_back(static_cast<char>((y * 255 / h + g) & 0xFF));
            ppm.push_back(static_cast<char>(((x + y) / 16 + g) & 0xFF));
        }
    const std::string ppmPath = gFixture.dir + "/main.ppm", jpgPath = gFixture.dir + "/main.jpg";
    if (!writeAll(ppmPath, ppm.data(), ppm.size())) return false;
    ppm.clear();
    ppm.shrink_to_fit();
    if (!run({VISTREL_BENCH_CJPEG, "-quality", "92", "-outfile", jpgPath, ppmPath})) return false;
    unlink(ppmPath.c_str());
    std::vector<uint8_t> jpeg = readAll(jpgPath);
    gFixture.mainJpeg = jpeg;

    // XMP: a small standard packet (with Google's focus, image and depth-map properties)
    // and an extended packet with a 4 MB base64 property.
    if (!XmpToolkit::init()) return false;
    int error = 0;
    XmpToolkit::Meta standard = XmpToolkit::newEmpty(), extended = XmpToolkit::newEmpty();
    XmpToolkit::registerNamespace(ns::REFOCUS, "CRefocus", nullptr);
    XmpToolkit::registerNamespace(ns::GIMAGE, "GImage", nullptr);
    XmpToolkit::registerNamespace(ns::GFOCUS, "GFocus", nullptr);
    XmpToolkit::registerNamespace(ns::GDEPTH, "GDepth", nullptr);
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
    const std::vector<uint8_t> clearForXmp = noise(kClearImageSize, 9), depthMap = noise(kDepthMapSize, 10);
    XmpToolkit::setProperty(extended, ns::GIMAGE, "Data", Base64::encode(clearForXmp.data(), clearForXmp.size()),
                            &error);
    XmpToolkit::setProperty(extended, ns::GDEPTH, "Data", Base64::encode(depthMap.data(), depthMap.size()), &error);
    std::string standardText, extendedText;
    if (!XmpToolkit::serialize(extended, &extendedText, &error)) return false;
    // Readers find the extended packet by the GUID the standard packet names.
    XmpToolkit::setProperty(standard, ns::XMP_NOTE, ns::HAS_EXTENDED_XMP,
                            PackUtils::getMD5(StereoBuffer(reinterpret_cast<uint8_t*>(&extendedText[0]),
                                                           static_cast<uint32_t>(extendedText.size()))),
                            &error);
    if (!XmpToolkit::serialize(standard, &standardText, &error)) return false;

    std::vector<uint8_t> jps = noise(8 << 20, 1), clear = noise(kClearImageSize, 2), depth = noise(kDepthBufferSize, 4),
                         ldc = noise(kLdcSize, 5);
    auto pack = [&](bool withClearPayload, const std::string& path, size_t& size) {
        PackInfo info;
        info.unpackedJpgBuf = view(jpeg);
        info.unpackedStandardXmpBuf = StereoBuffer(reinterpret_cast<uint8_t*>(&standardText[0]), standardText.size());
        info.unpackedExtendedXmpBuf = StereoBuffer(reinterpret_cast<uint8_t*>(&extendedText[0]), extendedText.size());
        auto* map = new CustomizedBufMap{{"JPSDATA", view(jps)}, {"DEPTHBF", view(depth)}, {"LDCDATA", view(ldc)}};
        if (withClearPayload) (*map)["CLRIMAG"] = view(clear);
        info.setCustomizedBufMap(map);
        const StereoBuffer packed = PackerManager::pack(&info);
        size = packed.size;
        return !packed.isEmpty() && writeAll(path, packed.data, packed.size);
    };
    gFixture.photo = gFixture.dir + "/photo.jpg";
    gFixture.photoWithoutClearPayload = gFixture.dir + "/photo-fallback.jpg";
    const bool ok = pack(true, gFixture.photo, gFixture.size) &&
                    pack(false, gFixture.photoWithoutClearPayload, gFixture.sizeWithoutClearPayload);
    gFixture.extendedXmp = extendedText;
    BufferManager::releaseAll();
    fprintf(stderr, "fixture: %s, %zu bytes (JPEG %zu bytes, extended XMP %zu bytes)\n", gFixture.photo.c_str(),
            gFixture.size, jpeg.size(), extendedText.size());
    return ok;
}

// Each benchmark rewrites its own copy of the photo.
std::string copyOfPhoto(const char* name) {
    const std::string path = gFixture.dir + "/" + name + ".jpg";
    std::vector<uint8_t> bytes = readAll(gFixture.photo);
    writeAll(path, bytes.data(), bytes.size());
    return path;
}

// Reads the photo and writes the same bytes back, the way the library replaces files.
bool floorOnce(const std::string& path) {
    StereoBuffer file;
    Utils::readFileToBuffer(path, file);
    const bool ok = Utils::writeBufferToFile(path, file);
    BufferManager::releaseAll();
    return ok;
}

// What a rewrite does around its parser: read, unpack, repack every payload, replace.
bool repackOnce(const std::string& path) {
    StereoBuffer file;
    Utils::readFileToBuffer(path, file);
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    info->unpackedJpgBuf = file;
    const StereoBuffer packed = PackerManager::pack(info.get());
    const bool ok = packed.size == gFixture.size && Utils::writeBufferToFile(path, packed);
    info.reset();
    BufferManager::releaseAll();
    return ok;
}

// exiv2 sets one XMP property and rewrites the file.
bool exiv2Once(const std::string& path) {
    static int counter = 0;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->xmpData()["Xmp.dc.source"] = "rewrite " + std::to_string(counter++ % 2);
    image->writeMetadata();
    return true;
}

// Each variant runs once before it is timed, so that every one starts with warm caches.
void runRewrite(benchmark::State& state, const char* name, bool (*once)(const std::string&)) {
    const std::string path = copyOfPhoto(name);
    if (!once(path)) state.SkipWithError("rewrite failed");
    for (auto _ : state)
        if (!once(path)) state.SkipWithError("rewrite failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFixture.size));
}

void BM_Floor(benchmark::State& state) { runRewrite(state, "floor", floorOnce); }
void BM_UnpackRepack(benchmark::State& state) { runRewrite(state, "repack", repackOnce); }
void BM_Exiv2Rewrite(benchmark::State& state) { runRewrite(state, "exiv2", exiv2Once); }

// In memory, without the file system.
void BM_UnpackInMemory(benchmark::State& state) {
    std::vector<uint8_t> bytes = readAll(gFixture.photo);
    for (auto _ : state) {
        StereoBuffer file = view(bytes);
        std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
        benchmark::DoNotOptimize(info->unpackedExtendedXmpBuf.data);
        info.reset();
        BufferManager::releaseAll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_PackInMemory(benchmark::State& state) {
    std::vector<uint8_t> bytes = readAll(gFixture.photo);
    StereoBuffer file = view(bytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
        info->unpackedJpgBuf = file;
        state.ResumeTiming();
        benchmark::DoNotOptimize(PackerManager::pack(info.get()).data);
        state.PauseTiming();
        info.reset();
        BufferManager::releaseAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The floor of a read: the file's bytes into the arena.
void BM_ReadFloor(benchmark::State& state) {
    for (auto _ : state) {
        StereoBuffer file;
        Utils::readFileToBuffer(gFixture.photo, file);
        if (file.size != gFixture.size) state.SkipWithError("read failed");
        BufferManager::releaseAll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFixture.size));
}

// Reads one record of `path` through the accessor; `holds` checks what it read.
template <class Record>
void runRead(benchmark::State& state, Record* (stereo::Vistrel::*read)(const std::string&), const std::string& path,
             size_t size, bool (*holds)(const Record&)) {
    stereo::Vistrel vistrel;
    for (auto _ : state) {
        std::unique_ptr<Record> info((vistrel.*read)(path));
        if (!info || !holds(*info)) state.SkipWithError("read failed");
        info.reset();
        BufferManager::releaseAll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The accessor reads the Google depth data: lock, load, unpack, parse both packets,
// decode the 4 MB clear image.
void BM_ReadGoogleStereoInfo(benchmark::State& state) {
    runRead<GoogleStereoInfo>(state, &stereo::Vistrel::readGoogleStereoInfo, copyOfPhoto("google"), gFixture.size,
                              [](const GoogleStereoInfo& info) { return info.clearImage.size == kClearImageSize; });
}

// The refocus configuration: the standard packet's properties and structures, the clear
// image and the LDC data as views of their APP15 payloads; the extended packet is left
// alone.
void BM_ReadStereoConfigInfo(benchmark::State& state) {
    runRead<StereoConfigInfo>(state, &stereo::Vistrel::readStereoConfigInfo, gFixture.photo, gFixture.size,
                              [](const StereoConfigInfo& info) {
                                  return info.clearImage.size == kClearImageSize && info.ldcBuffer.size == kLdcSize;
                              });
}

// The same without the clear-image payload: the clear image is decoded from the
// extended packet.
void BM_ReadStereoConfigInfoFallback(benchmark::State& state) {
    runRead<StereoConfigInfo>(state, &stereo::Vistrel::readStereoConfigInfo, gFixture.photoWithoutClearPayload,
                              gFixture.sizeWithoutClearPayload,
                              [](const StereoConfigInfo& info) { return info.clearImage.size == kClearImageSize; });
}

// The depth information: the depth map decoded from the extended packet, the depth
// buffer as a view of its payload.
void BM_ReadStereoDepthInfo(benchmark::State& state) {
    runRead<StereoDepthInfo>(state, &stereo::Vistrel::readStereoDepthInfo, gFixture.photo, gFixture.size,
                             [](const StereoDepthInfo& info) {
                                 return info.depthMap.size == kDepthMapSize && info.depthBuffer.size == kDepthBufferSize;
                             });
}

// exiftool extracting the same image from the extended packet (a process per run, as a
// user would call it).
void runExiftool(benchmark::State& state, const char* tag) {
#ifdef VISTREL_BENCH_EXIFTOOL
    for (auto _ : state)
        if (!run({VISTREL_BENCH_EXIFTOOL, "-b", std::string("-") + tag, gFixture.photo}, true))
            state.SkipWithError("exiftool failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFixture.size));
#else
    (void)tag;
    state.SkipWithError("exiftool not found at configure time");
#endif
}
void BM_ExiftoolImageData(benchmark::State& state) { runExiftool(state, "ImageData"); }
void BM_ExiftoolDepthImage(benchmark::State& state) { runExiftool(state, "DepthImage"); }

// A capture as the camera hands it over.
struct Capture {
    std::vector<uint8_t> jps = noise(1 << 20, 21), clear = noise(kClearImageSize, 22), depthMap,
                         ldc = noise(kLdcSize, 23), depthBuffer = noise(1 << 20, 24), debug = noise(4096, 25);
    std::string json =
        R"({"JPS_size":{"width":2048,"height":1536},"mask_info":{"width":64,"height":48,"mask":[[100,500],[1000,300]]},)"
        R"("main_cam_align_shift":{"x":12.7,"y":-3.9},"input_image_size":{"width":4000,"height":3000},)"
        R"("capture_orientation":{"orientation":90},"depthmap_orientation":{"orientation":270},)"
        R"("sensor_relative_position":{"relative_position":1},)"
        R"("focus_roi":{"left":1000,"top":800,"right":1200,"bottom":1000},)"
        R"("face_detections":[{"left":1,"top":2,"right":3,"bottom":4,"rotation-in-plane":90}],)"
        R"("focus_info":{"is_face":true,"face_ratio":0.5,"dac_cur":300,"dac_min":100,"dac_max":500,"focus_type":2},)"
        R"("dof_level":8,"conv_offset":1.5,"ldc_size":{"width":1024,"height":1024},)"
        R"("depth_buffer_size":{"width":1024,"height":1024,"meta_width":512,"meta_height":384}})";
    Capture() {
        // A depth map that varies smoothly, as real ones do.
        depthMap.resize(1024 * 1024);
        const std::vector<uint8_t> grain = noise(depthMap.size(), 26);
        for (size_t i = 0; i < depthMap.size(); ++i)
            depthMap[i] = static_cast<uint8_t>(((i % 1024) + (i / 1024)) / 8 + (grain[i] & 3));
    }
    StereoCaptureInfo record() {
        StereoCaptureInfo r;
        r.debugDir = "bench";
        r.jpgBuffer = view(gFixture.mainJpeg);
        r.jpsBuffer = view(jps);
        r.jsonBuffer = StereoBuffer(reinterpret_cast<uint8_t*>(&json[0]), static_cast<uint32_t>(json.size()));
        r.clearImage = view(clear);
        r.depthMap = view(depthMap);
        r.ldc = view(ldc);
        r.depthBuffer = view(depthBuffer);
        r.debugBuffer = view(debug);
        return r;
    }
};
Capture& capture() {
    static Capture c;
    return c;
}

// Packs the capture with the switch in the given state; with `path`, writes the photo
// there as the library writes files. Returns the photo's size (0 on failure).
size_t captureOnce(bool googleDepth, const std::string* path) {
    Utils::ENABLE_GDEPTH = googleDepth;
    StereoCaptureInfo record = capture().record();
    StereoBuffer packed;
    stereo::Vistrel().writeStereoCaptureInfo(record, packed);
    const bool ok = !packed.isEmpty() && (path == nullptr || Utils::writeBufferToFile(*path, packed));
    const size_t size = ok ? packed.size : 0;
    BufferManager::releaseAll();
    Utils::ENABLE_GDEPTH = false;
    return size;
}

void runCapture(benchmark::State& state, bool googleDepth, bool write) {
    const std::string path = gFixture.dir + (googleDepth ? "/capture-on.jpg" : "/capture-off.jpg");
    size_t size = captureOnce(googleDepth, write ? &path : nullptr);
    for (auto _ : state)
        if ((size = captureOnce(googleDepth, write ? &path : nullptr)) == 0) state.SkipWithError("capture failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
void BM_CaptureOff(benchmark::State& state) { runCapture(state, false, false); }
void BM_CaptureOn(benchmark::State& state) { runCapture(state, true, false); }
void BM_CaptureOffAndWrite(benchmark::State& state) { runCapture(state, false, true); }
void BM_CaptureOnAndWrite(benchmark::State& state) { runCapture(state, true, true); }

// The floor: writing as many bytes as the switch-off capture makes, the same way.
void BM_CaptureWriteFloor(benchmark::State& state) {
    const size_t size = captureOnce(false, nullptr);
    std::vector<uint8_t> bytes = noise(size, 27);
    const std::string path = gFixture.dir + "/capture-floor.jpg";
    for (auto _ : state)
        if (!Utils::writeBufferToFile(path, view(bytes))) state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// exiftool writing the same Google data (the PNG depth map and the clear image, with
// the focus and range values) into the main JPEG, a process per run.
void BM_ExiftoolWriteGoogleDepth(benchmark::State& state) {
#ifdef VISTREL_BENCH_EXIFTOOL
    const std::string main = gFixture.dir + "/capture-main.jpg", png = gFixture.dir + "/capture-depth.png",
                      clear = gFixture.dir + "/capture-clear.bin", out = gFixture.dir + "/capture-exiftool.jpg";
    StereoBuffer encoded;
    Utils::encodePng(view(capture().depthMap), 1024, 1024, encoded);
    const bool ready = writeAll(main, gFixture.mainJpeg.data(), gFixture.mainJpeg.size()) &&
                       writeAll(png, encoded.data, encoded.size) &&
                       writeAll(clear, capture().clear.data(), capture().clear.size());
    BufferManager::releaseAll();
    if (!ready) state.SkipWithError("cannot write the inputs");
    for (auto _ : state) {
        unlink(out.c_str());
        if (!run({VISTREL_BENCH_EXIFTOOL, "-q", "-o", out, "-XMP-GDepth:DepthImage<=" + png,
                  "-XMP-GImage:ImageData<=" + clear, "-XMP-GDepth:Format=RangeInverse", "-XMP-GDepth:Near=17.3202",
                  "-XMP-GDepth:Far=111.882", "-XMP-GDepth:Mime=image/png", "-XMP-GImage:ImageMimeType=image/jpeg",
                  "-XMP-GFocus:BlurAtInfinity=0.0552341", "-XMP-GFocus:FocalDistance=23.3593",
                  "-XMP-GFocus:FocalPointX=0.541667", "-XMP-GFocus:FocalPointY=0.45864", main}))
            state.SkipWithError("exiftool failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFixture.mainJpeg.size()));
#else
    state.SkipWithError("exiftool not found at configure time");
#endif
}

// The depth map of the capture as PNG.
void BM_EncodePng(benchmark::State& state) {
    std::vector<uint8_t>& depth = capture().depthMap;
    for (auto _ : state) {
        StereoBuffer png;
        Utils::encodePng(view(depth), 1024, 1024, png);
        if (png.isEmpty()) state.SkipWithError("encode failed");
        BufferManager::releaseAll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(depth.size()));
}

// Its parts, over the 7 MB extended packet.
void BM_XmpParse(benchmark::State& state) {
    const std::string& text = gFixture.extendedXmp;
    for (auto _ : state) {
        XmpMeta meta(text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(&meta);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_XmpSerialize(benchmark::State& state) {
    const std::string& text = gFixture.extendedXmp;
    XmpMeta meta(text.data(), static_cast<int>(text.size()));
    for (auto _ : state) {
        std::string out;
        meta.serialize(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Hostile packets of about 1 MB, refused by the bounded scan before the toolkit sees
// them (it takes seconds on the first and overflows small stacks on the second), and
// the slowest kind of packet the scan lets through: 4000 distinct properties.
std::string hostilePacket(int kind) {
    std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                         "rdf:about=\"\" xmlns:h=\"urn:hostile/\">";
    if (kind == 1) {
        for (int i = 0; i < 22000; ++i) packet += "<h:s rdf:parseType=\"Resource\">";
        for (int i = 0; i < 22000; ++i) packet += "</h:s>";
    } else {
        const int count = kind == 0 ? 40000 : 4000;
        for (int i = 0; i < count; ++i) packet += "<h:p" + std::to_string(i) + ">v</h:p" + std::to_string(i) + ">";
    }
    return packet + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

void BM_HostilePacketRefused(benchmark::State& state) {
    const std::string text = hostilePacket(static_cast<int>(state.range(0)));
    liblog_capture_begin();  // the refusal is logged each time; keep it off the terminal
    for (auto _ : state) {
        XmpMeta meta(text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(&meta);
        liblog_capture_take();
    }
    liblog_capture_end();
    static const char* const kLabels[] = {"40000 properties, refused", "22000 levels, refused",
                                          "4000 properties, parsed"};
    state.SetLabel(kLabels[state.range(0)]);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Base64Encode(benchmark::State& state) {
    const std::vector<uint8_t> data = noise(4 << 20, 9);
    for (auto _ : state) benchmark::DoNotOptimize(Base64::encode(data.data(), data.size()).data());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Base64Decode(benchmark::State& state) {
    const std::vector<uint8_t> data = noise(4 << 20, 9);
    const std::string text = Base64::encode(data.data(), data.size());
    for (auto _ : state) {
        StereoBuffer out;
        if (!Base64::decode(text.data(), text.size(), out)) state.SkipWithError("decode failed");
        BufferManager::releaseAll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnpackRepack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Exiv2Rewrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnpackInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadGoogleStereoInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStereoConfigInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStereoConfigInfoFallback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStereoDepthInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExiftoolImageData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExiftoolDepthImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CaptureOff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOffAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOnAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExiftoolWriteGoogleDepth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmpParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmpSerialize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostilePacketRefused)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process, as in a long-running application, so that
    // every variant measures its own work rather than the host allocator returning
    // pages to the kernel and faulting them in again.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Exiv2::XmpParser::initialize();
    if (!makeFixture()) {
        fprintf(stderr, "cannot make the fixture\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t.count("BM_UnpackRepack") && t.count("BM_Floor"))
        printf("unpack+repack / floor = %.2f (target: at most 2)\n", t["BM_UnpackRepack"] / t["BM_Floor"]);
    if (t.count("BM_UnpackRepack") && t.count("BM_Exiv2Rewrite"))
        printf("unpack+repack / exiv2 = %.2f (target: below 1)\n", t["BM_UnpackRepack"] / t["BM_Exiv2Rewrite"]);
    if (t.count("BM_ReadGoogleStereoInfo") && t.count("BM_XmpParse") && t.count("BM_Base64Decode") &&
        t.count("BM_UnpackInMemory"))
        printf("Google read / (unpack + parse of the extended packet + base64 decode) = %.2f\n",
               t["BM_ReadGoogleStereoInfo"] / (t["BM_UnpackInMemory"] + t["BM_XmpParse"] + t["BM_Base64Decode"]));
    auto ratio = [&](const char* what, const char* a, const char* b) {
        if (t.count(a) && t.count(b)) printf("%s = %.2f\n", what, t[a] / t[b]);
    };
    ratio("config read / read floor", "BM_ReadStereoConfigInfo", "BM_ReadFloor");
    ratio("config read with fallback / read floor", "BM_ReadStereoConfigInfoFallback", "BM_ReadFloor");
    ratio("depth read / read floor", "BM_ReadStereoDepthInfo", "BM_ReadFloor");
    ratio("config read with fallback / exiftool -b -ImageData", "BM_ReadStereoConfigInfoFallback",
          "BM_ExiftoolImageData");
    ratio("depth read / exiftool -b -DepthImage", "BM_ReadStereoDepthInfo", "BM_ExiftoolDepthImage");
    ratio("capture, switch off, and write / write floor (target: at most 2)", "BM_CaptureOffAndWrite",
          "BM_CaptureWriteFloor");
    ratio("capture, switch on, and write / write floor", "BM_CaptureOnAndWrite", "BM_CaptureWriteFloor");
    ratio("capture, switch on, and write / exiftool writing the Google data", "BM_CaptureOnAndWrite",
          "BM_ExiftoolWriteGoogleDepth");
    benchmark::Shutdown();
    Exiv2::XmpParser::terminate();
    run({"/bin/rm", "-rf", gFixture.dir});
    return 0;
}
