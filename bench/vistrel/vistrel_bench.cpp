// libvistrel in process: a one-property rewrite of a photo (read, set dc:title through
// the XMP operator, repack, write back with the library's write rules) against exiv2
// doing the same on the same photo (followed by an fsync, as those rules end), and
// against the floor of reading the photo and writing its bytes back the same way; reads of Google depth data; and the parts:
// unpack, pack, XMP parse and serialize, base64, and the bounded scan of hostile XMP.
// The allocator keeps its default settings.
//
//   build/bin/vistrel_bench [--benchmark_filter=...]
//
// The photos are made at start (see PhotoFixture.h): a 6-8 MB and a 25-30 MB photo with
// extended XMP and APP15 payloads; argument 0 and 1 of the rewrite benchmarks.
#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <liblog/capture.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "Namespaces.h"
#include "PhotoFixture.h"
#include "PhotoRewriter.h"
#include "TitleWriter.h"
#include "Vistrel.h"
#include "meta/XmpMeta.h"
#include "pack/PackerManager.h"
#include "util/Base64.h"
#include "util/Utils.h"

using namespace stereo;
using namespace benchfixture;

namespace {

PhotoFixture gFixture;
std::vector<Photo> gPhotos;

StereoBuffer view(std::vector<uint8_t>& b) { return StereoBuffer(b.data(), static_cast<uint32_t>(b.size())); }

// Each benchmark rewrites its own copy of the photo.
std::string copyOfPhoto(const char* name, const Photo& photo) {
    const std::string path = gFixture.dir() + "/" + name + ".jpg";
    std::vector<uint8_t> bytes = readAll(photo.path);
    writeAll(path, bytes.data(), bytes.size());
    return path;
}

// Reads the photo and writes the same bytes back, the way the library writes files.
bool floorOnce(const std::string& path) {
    StereoBuffer file;
    Utils::readFileToBuffer(path, file);
    const bool ok = Utils::writeBufferToFile(path, file);
    BufferManager::releaseAll();
    return ok;
}

// The library sets dc:title and rewrites the photo.
bool libraryOnce(const std::string& path) {
    static int counter = 0;
    const std::string title = "rewrite " + std::to_string(counter++ % 2);
    std::string debugDir;
    const bool ok = PhotoRewriter::rewrite(
        "setTitle", path,
        [&title](const StereoBuffer& standardXmp, const StereoBuffer&, CustomizedBufMap*) {
            return new TitleWriter(standardXmp, title);
        },
        false, debugDir, nullptr);
    BufferManager::releaseAll();
    return ok;
}

// exiv2 sets dc:title and rewrites the photo; then the photo is synced to disk, as the
// library's write rules make it.
bool exiv2Once(const std::string& path) {
    static int counter = 0;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->xmpData()["Xmp.dc.title"] = "rewrite " + std::to_string(counter++ % 2);
    image->writeMetadata();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    return synced;
}

// Each variant runs once before it is timed, so that every one starts with warm caches.
void runRewrite(benchmark::State& state, const char* name, bool (*once)(const std::string&)) {
    const Photo& photo = gPhotos[static_cast<size_t>(state.range(0))];
    const std::string path = copyOfPhoto(name, photo);
    liblog_capture_begin();  // the library's log lines stay off the terminal
    if (!once(path)) state.SkipWithError("rewrite failed");
    for (auto _ : state) {
        if (!once(path)) state.SkipWithError("rewrite failed");
        liblog_capture_take();
    }
    liblog_capture_end();
    state.SetLabel(standardSpecs()[static_cast<size_t>(state.range(0))].name);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.size));
}

void BM_Floor(benchmark::State& state) { runRewrite(state, "floor", floorOnce); }
void BM_SetTitle(benchmark::State& state) { runRewrite(state, "library", libraryOnce); }
void BM_Exiv2SetTitle(benchmark::State& state) { runRewrite(state, "exiv2", exiv2Once); }

// In memory, without the file system.
void BM_UnpackInMemory(benchmark::State& state) {
    std::vector<uint8_t> bytes = readAll(gPhotos.back().path);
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
    std::vector<uint8_t> bytes = readAll(gPhotos.back().path);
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

// The reads use the large photo, and a copy of it without the clear-image payload, so
// that the refocus read takes the clear image from the extended packet.
const Photo& readPhoto() { return gPhotos[1]; }
Photo gPhotoWithoutClearPayload;
const PhotoSpec& largeSpec() { return standardSpecs()[1]; }
const size_t kClearImageSize = largeSpec().clearImageBytes;
const size_t kDepthMapSize = largeSpec().depthMapBytes;
const size_t kDepthBufferSize = largeSpec().payloads.at("DEPTHBF");
const size_t kLdcSize = largeSpec().payloads.at("LDCDATA");
std::string gExtendedXmp;  // the large photo's extended packet

// The floor of a read: the file's bytes into the arena.
void BM_ReadFloor(benchmark::State& state) {
    for (auto _ : state) {
        StereoBuffer file;
        Utils::readFileToBuffer(readPhoto().path, file);
        if (file.size != readPhoto().size) state.SkipWithError("read failed");
        BufferManager::releaseAll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(readPhoto().size));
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
    runRead<GoogleStereoInfo>(state, &stereo::Vistrel::readGoogleStereoInfo, readPhoto().path, readPhoto().size,
                              [](const GoogleStereoInfo& info) { return info.clearImage.size == kClearImageSize; });
}

// The refocus configuration: the standard packet's properties and structures, the clear
// image and the LDC data as views of their APP15 payloads; the extended packet is left
// alone.
void BM_ReadStereoConfigInfo(benchmark::State& state) {
    runRead<StereoConfigInfo>(state, &stereo::Vistrel::readStereoConfigInfo, readPhoto().path, readPhoto().size,
                              [](const StereoConfigInfo& info) {
                                  return info.clearImage.size == kClearImageSize && info.ldcBuffer.size == kLdcSize;
                              });
}

// The same without the clear-image payload: the clear image is decoded from the
// extended packet.
void BM_ReadStereoConfigInfoFallback(benchmark::State& state) {
    runRead<StereoConfigInfo>(state, &stereo::Vistrel::readStereoConfigInfo, gPhotoWithoutClearPayload.path,
                              gPhotoWithoutClearPayload.size,
                              [](const StereoConfigInfo& info) { return info.clearImage.size == kClearImageSize; });
}

// The depth information: the depth map decoded from the extended packet, the depth
// buffer as a view of its payload.
void BM_ReadStereoDepthInfo(benchmark::State& state) {
    runRead<StereoDepthInfo>(state, &stereo::Vistrel::readStereoDepthInfo, readPhoto().path, readPhoto().size,
                             [](const StereoDepthInfo& info) {
                                 return info.depthMap.size == kDepthMapSize && info.depthBuffer.size == kDepthBufferSize;
                             });
}

// exiftool extracting the same image from the extended packet (a process per run, as a
// user would call it).
void runExiftool(benchmark::State& state, const char* tag) {
#ifdef VISTREL_BENCH_EXIFTOOL
    for (auto _ : state)
        if (!run({VISTREL_BENCH_EXIFTOOL, "-b", std::string("-") + tag, readPhoto().path}, true))
            state.SkipWithError("exiftool failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(readPhoto().size));
#else
    (void)tag;
    state.SkipWithError("exiftool not found at configure time");
#endif
}
void BM_ExiftoolImageData(benchmark::State& state) { runExiftool(state, "ImageData"); }
void BM_ExiftoolDepthImage(benchmark::State& state) { runExiftool(state, "DepthImage"); }

// Its parts, over the 7 MB extended packet (parsed on its first use).
void BM_XmpParse(benchmark::State& state) {
    const std::string& text = gExtendedXmp;
    for (auto _ : state) {
        XmpMeta meta(text.data(), static_cast<int>(text.size()));
        std::string mime;
        benchmark::DoNotOptimize(meta.getPropertyString(ns::GIMAGE, "Mime", &mime));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_XmpSerialize(benchmark::State& state) {
    const std::string& text = gExtendedXmp;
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
        std::string value;
        benchmark::DoNotOptimize(meta.getPropertyString(ns::GIMAGE, "Mime", &value));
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

BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Exiv2SetTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnpackInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadGoogleStereoInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStereoConfigInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStereoConfigInfoFallback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStereoDepthInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExiftoolImageData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExiftoolDepthImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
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
                times[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Exiv2::XmpParser::initialize();
    if (!gFixture.init(VISTREL_BENCH_CJPEG)) {
        fprintf(stderr, "cannot make the fixture\n");
        return 1;
    }
    for (const PhotoSpec& spec : standardSpecs()) gPhotos.push_back(gFixture.make(spec));
    PhotoSpec fallback = largeSpec();
    fallback.name = "photo-fallback";
    fallback.payloads.erase("CLRIMAG");
    gPhotoWithoutClearPayload = gFixture.make(fallback);
    for (const Photo& photo : gPhotos) {
        if (photo.path.empty()) {
            fprintf(stderr, "cannot make the photos\n");
            return 1;
        }
        fprintf(stderr, "photo: %s, %zu bytes (JPEG %zu bytes, extended XMP %zu bytes)\n", photo.path.c_str(),
                photo.size, gFixture.jpegSize(), photo.extendedXmpSize);
    }
    {  // the large photo's extended packet, for the parts
        std::vector<uint8_t> bytes = readAll(readPhoto().path);
        StereoBuffer file = view(bytes);
        std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
        const StereoBuffer& packet = info->unpackedExtendedXmpBuf;
        gExtendedXmp.assign(reinterpret_cast<const char*>(packet.data), packet.size);
        info.reset();
        BufferManager::releaseAll();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    auto ratio = [&](const std::string& what, const std::string& a, const std::string& b) {
        if (t.count(a) && t.count(b)) printf("%s = %.2f\n", what.c_str(), t[a] / t[b]);
    };
    for (const char* arg : {"0", "1"}) {
        const std::string photo = standardSpecs()[arg[0] - '0'].name;
        ratio("set title / floor, " + photo + " (target: at most 2)", std::string("BM_SetTitle/") + arg,
              std::string("BM_Floor/") + arg);
        ratio("set title / exiv2, " + photo + " (target: at most 1)", std::string("BM_SetTitle/") + arg,
              std::string("BM_Exiv2SetTitle/") + arg);
    }
    if (t.count("BM_ReadGoogleStereoInfo") && t.count("BM_XmpParse") && t.count("BM_Base64Decode") &&
        t.count("BM_UnpackInMemory"))
        printf("Google read / (unpack + parse of the extended packet + base64 decode) = %.2f\n",
               t["BM_ReadGoogleStereoInfo"] / (t["BM_UnpackInMemory"] + t["BM_XmpParse"] + t["BM_Base64Decode"]));
    ratio("config read / read floor", "BM_ReadStereoConfigInfo", "BM_ReadFloor");
    ratio("config read with fallback / read floor", "BM_ReadStereoConfigInfoFallback", "BM_ReadFloor");
    ratio("depth read / read floor", "BM_ReadStereoDepthInfo", "BM_ReadFloor");
    ratio("config read with fallback / exiftool -b -ImageData", "BM_ReadStereoConfigInfoFallback",
          "BM_ExiftoolImageData");
    ratio("depth read / exiftool -b -DepthImage", "BM_ReadStereoDepthInfo", "BM_ExiftoolDepthImage");
    benchmark::Shutdown();
    Exiv2::XmpParser::terminate();
    return 0;
}
