// libvistrel in process: a one-property rewrite of a photo (read, set dc:title through
// the XMP operator, repack, write back with the library's write rules) against exiv2
// doing the same on the same photo (followed by an fsync, as those rules end), and
// against the floor of plain calls (read the photo, write its bytes to a new file, fsync,
// rename); reads of the records against the floor of reading the whole file into memory;
// 12-megapixel photos as a gallery reads them, in a fresh process (see BM_Read12MP); and
// the parts: unpack, pack, XMP parse and serialize, base64, and the bounded scan of
// hostile XMP; packing a capture with the ENABLE_GDEPTH switch off and on, and writing
// the photo, against the floor of writing as many bytes and against exiftool writing the
// same Google depth-map data (the capture packs the same JPEG with a 1 MB JPS, a 4 MB
// clear image, a 1024 x 1024 depth map, 1 MB of LDC data and a 1 MB depth buffer); and a
// mixed gallery read by a pool that grows, shrinks and idles in cycles (see
// BM_GalleryResident). The allocator keeps its default settings. The library's log lines are recorded and
// dropped; the XMP toolkit's own text about the hostile packets is kept off the terminal.
//
//   build/bin/vistrel_bench [--benchmark_filter=...] [--mixed_photos=N] [--gallery_photos=N]
//                           [--gallery_cycles=N] [--gallery_idle=S] [--gallery_library=LIBDIR]
//
// The photos are made at start (see PhotoFixture.h): a 6-8 MB and a 25-30 MB photo with
// extended XMP and APP15 payloads; argument 0 and 1 of the rewrite benchmarks; a photo
// of about 350 KB that each of the five readers reads; and the 12-megapixel JPEG of
// about 3.6 MB with small XMP packets, and with a 2 MB extended packet.
//
// The reads and captures also report what one call costs in memory (counters, counted
// once before the timed runs on a thread of its own, by the heap's bytes in use beyond
// those before the call): "held", what it leaves in the calling thread's arena until that
// thread calls releaseAll() (the bytes in use after it, its record deleted), "peak", the
// most it needs while it runs (the highest count during it), and both as multiples of
// the photo's size ("held/photo", "peak/photo").
#include <benchmark/benchmark.h>
#include <exempi/xmp.h>
#include <exiv2/exiv2.hpp>
#include <liblog/capture.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <functional>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "Namespaces.h"
#include "PhotoFixture.h"
#include "PhotoRewriter.h"
#include "TitleWriter.h"
#include "buffer/ArenaReserve.h"
#include "Vistrel.h"
#include "MixedGallery.h"
#include "WorkerProcess.h"
#include "heap_counter.h"
#include "report.h"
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

// The library's log lines are recorded from the start (see main) and dropped here, each
// round, so that they stay off the terminal and do not pile up.
void dropLog() { liblog_capture_take(); }

// Counters of what `call` costs in memory (see the head of this file): `call` runs once
// to warm up, then once counted, on a thread of its own, with no memory kept from earlier
// reads (see ArenaReserve.h) so that all it needs is counted; it deletes its record and
// leaves the arena to this function, which releases it.
void reportMemory(benchmark::State& state, size_t photoSize, const std::function<void()>& call) {
    call();
    BufferManager::releaseAll();
    dropLog();
    ArenaReserve::dropAllKept();
    std::thread([&] {
        heapCounterStart();
        call();
        dropLog();
        heapCounterStop();
        BufferManager::releaseAll();
    }).join();
    const double held = double(heapCounterBalance()), peak = double(heapCounterPeak());
    using benchmark::Counter;
    state.counters["held"] = Counter(held, Counter::kDefaults, Counter::OneK::kIs1024);
    state.counters["peak"] = Counter(peak, Counter::kDefaults, Counter::OneK::kIs1024);
    state.counters["held/photo"] = held / double(photoSize);
    state.counters["peak/photo"] = peak / double(photoSize);
}

// Each benchmark rewrites its own copy of the photo.
std::string copyOfPhoto(const char* name, const Photo& photo) {
    const std::string path = gFixture.dir() + "/" + name + ".jpg";
    std::vector<uint8_t> bytes = readAll(photo.path);
    writeAll(path, bytes.data(), bytes.size());
    return path;
}

// The calling thread's buffer for the floors' file reads, kept from read to read as a
// program that reads file after file keeps it.
std::vector<uint8_t>& floorBuffer() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

// The floor of a read: the whole file into memory (open, fstat, read, close); `size`
// (optional) receives the file's size, the bytes read into floorBuffer().
bool readWholeFile(const std::string& path, size_t* size = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    std::vector<uint8_t>& buffer = floorBuffer();
    if (ok && buffer.size() < size_t(st.st_size)) buffer.resize(size_t(st.st_size));
    size_t done = 0;
    while (ok && done < size_t(st.st_size)) {
        const ssize_t n = read(fd, buffer.data() + done, size_t(st.st_size) - done);
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    close(fd);
    if (size != nullptr) *size = done;
    return ok;
}

// The floor of a rewrite, in plain operations: the photo read whole, its bytes written
// to a new file in its folder, synced, and renamed over it.
bool floorOnce(const std::string& path) {
    size_t size = 0;
    if (!readWholeFile(path, &size)) return false;
    const std::string temporary = path + ".floor";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const uint8_t* bytes = floorBuffer().data();
    size_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok && rename(temporary.c_str(), path.c_str()) == 0;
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
    dropLog();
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
    if (!once(path)) state.SkipWithError("rewrite failed");
    for (auto _ : state) {
        if (!once(path)) state.SkipWithError("rewrite failed");
        dropLog();
    }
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
        dropLog();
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
        dropLog();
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

// The floor of a read: the file's bytes into memory.
void BM_ReadFloor(benchmark::State& state) {
    for (auto _ : state)
        if (!readWholeFile(readPhoto().path)) state.SkipWithError("read failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(readPhoto().size));
}

// Reads one record of `path` through the accessor; `holds` checks what it read.
template <class Record>
void runRead(benchmark::State& state, Record* (stereo::Vistrel::*read)(const std::string&), const std::string& path,
             size_t size, bool (*holds)(const Record&)) {
    stereo::Vistrel vistrel;
    reportMemory(state, size, [&] { std::unique_ptr<Record> info((vistrel.*read)(path)); });
    for (auto _ : state) {
        std::unique_ptr<Record> info((vistrel.*read)(path));
        if (!info || !holds(*info)) state.SkipWithError("read failed");
        info.reset();
        BufferManager::releaseAll();
        dropLog();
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

// Each of the five readers on the small photo (argument: the reader).
Photo gSmallPhoto;
template <class Record>
bool readSmall(Record* (stereo::Vistrel::*read)(const std::string&)) {
    return std::unique_ptr<Record>((stereo::Vistrel().*read)(gSmallPhoto.path)) != nullptr;
}
void BM_ReadSmallPhoto(benchmark::State& state) {
    static const std::pair<const char*, bool (*)()> kReaders[] = {
        {"readStereoDepthInfo", [] { return readSmall(&stereo::Vistrel::readStereoDepthInfo); }},
        {"readSegmentMaskInfo", [] { return readSmall(&stereo::Vistrel::readSegmentMaskInfo); }},
        {"readStereoBufferInfo", [] { return readSmall(&stereo::Vistrel::readStereoBufferInfo); }},
        {"readStereoConfigInfo", [] { return readSmall(&stereo::Vistrel::readStereoConfigInfo); }},
        {"readGoogleStereoInfo", [] { return readSmall(&stereo::Vistrel::readGoogleStereoInfo); }},
    };
    const auto& reader = kReaders[state.range(0)];
    reportMemory(state, gSmallPhoto.size, [&] { reader.second(); });
    for (auto _ : state) {
        if (!reader.second()) state.SkipWithError("read failed");
        BufferManager::releaseAll();
        dropLog();
    }
    state.SetLabel(reader.first);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gSmallPhoto.size));
}

// ---- 12-megapixel photos as a gallery reads them ----
//
// These run in a process of their own (this program started again with --vistrel_worker),
// whose heap has seen nothing but the work measured: what a read costs must not depend on
// what the benchmark's own setup allocated and freed before (a C library's allocator that
// has freed large blocks keeps later ones of that size; in a fresh process it maps each
// one afresh).
//
// A read round runs, one after the other and each timed alone, the floor (the whole file
// read into memory), the accessor's readStereoDepthInfo (the record deleted and the arena
// released, as a client does) and, at one thread, exiv2 doing the same work: reading the
// metadata (it joins the extended packet's parts and parses both packets) and, for the
// photo with the depth map, decoding it. The figures are medians of the rounds (of each
// thread, averaged over the threads): the read's time over the floor's and over exiv2's,
// and the page faults of one read. Every thread reads the photo once before the rounds,
// so the faults are those of a photo size it has seen.
Photo gGalleryPhotos[2];  // small and large XMP

double medianOf(std::vector<double>& values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

long threadFaults() {
    struct rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

template <class Work>
double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool libraryDepthRead(const std::string& path, size_t depthMapBytes) {
    std::unique_ptr<StereoDepthInfo> info(stereo::Vistrel().readStereoDepthInfo(path));
    const bool ok = info && (depthMapBytes == 0 || info->depthMap.size == depthMapBytes);
    info.reset();
    BufferManager::releaseAll();
    return ok;
}

// exiv2 reads the photo's metadata and walks its XMP properties; with `depthMapBytes`,
// it also joins the extended packet's parts (its XMP structure printer does, for a
// standard packet that names them), parses the packet and decodes the depth map.
bool exiv2DepthRead(const std::string& path, size_t depthMapBytes) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    size_t seen = 0;
    for (const auto& datum : image->xmpData()) seen += datum.size();
    if (depthMapBytes == 0) return seen > 0;
    std::ostringstream joined;
    image->printStructure(joined, Exiv2::kpsXMP, 0);
    Exiv2::XmpData extended;
    if (Exiv2::XmpParser::decode(extended, joined.str()) != 0) return false;
    auto data = extended.findKey(Exiv2::XmpKey("Xmp.GDepth.Data"));
    if (data == extended.end()) return false;
    // Its decoder takes no line feeds, which the packet has every 76 characters.
    std::string text = data->toString();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    std::vector<char> decoded(text.size() * 3 / 4 + 4);
    return Exiv2::base64decode(text.data(), decoded.data(), decoded.size()) == long(depthMapBytes);
}

// The standard and the extended XMP packet of a JPEG as its APP1 segments hold them, the
// extended one joined from its parts at their offsets; empty when there is none.
struct Packets {
    std::string standard, extended;
};
// The photo is read into the floor's buffer, so that no large block of the process's
// allocator is taken and given back (which would change how it serves later reads).
Packets packetsOf(const std::string& path) {
    static const char kStandard[] = "http://ns.adobe.com/xap/1.0/";
    static const char kExtended[] = "http://ns.adobe.com/xmp/extension/";
    Packets packets;
    size_t size = 0;
    if (!readWholeFile(path, &size)) return packets;
    const std::string_view jpeg(reinterpret_cast<const char*>(floorBuffer().data()), size);
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(jpeg[at]); };
    const auto be32 = [&](size_t at) { return uint32_t(byte(at)) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3); };
    for (size_t at = 2; at + 4 <= jpeg.size() && byte(at) == 0xFF && byte(at + 1) != 0xDA;) {
        const size_t length = size_t(byte(at + 2)) << 8 | byte(at + 3);
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        const size_t body = at + 4, end = at + 2 + length;
        if (byte(at + 1) == 0xE1 && jpeg.compare(body, sizeof kStandard, kStandard, sizeof kStandard) == 0) {
            packets.standard = std::string(jpeg.substr(body + sizeof kStandard, end - body - sizeof kStandard));
        } else if (byte(at + 1) == 0xE1 && jpeg.compare(body, sizeof kExtended, kExtended, sizeof kExtended) == 0 &&
                   end - body >= sizeof kExtended + 40) {
            const size_t head = body + sizeof kExtended + 32;  // after the GUID
            const size_t full = be32(head), offset = be32(head + 4), part = end - head - 8;
            if (offset + part <= full) {
                packets.extended.resize(full);
                packets.extended.replace(offset, part, jpeg.substr(head + 8, part));
            }
        }
        at = end;
    }
    return packets;
}

// Exempi, loaded apart (RTLD_LOCAL: nothing else in the process binds to it) and started
// once: the toolkit as an app calls it.
struct Exempi {
    decltype(&::xmp_new) parse = nullptr;
    decltype(&::xmp_free) free = nullptr;
};
const Exempi* exempi() {
    static const Exempi* loaded = [] {
        void* handle = dlopen("libexempi.so.8", RTLD_NOW | RTLD_LOCAL);
        const auto init = handle ? reinterpret_cast<decltype(&::xmp_init)>(dlsym(handle, "xmp_init")) : nullptr;
        if (init == nullptr || !init()) return static_cast<Exempi*>(nullptr);
        Exempi* e = new Exempi;
        e->parse = reinterpret_cast<decltype(&::xmp_new)>(dlsym(handle, "xmp_new"));
        e->free = reinterpret_cast<decltype(&::xmp_free)>(dlsym(handle, "xmp_free"));
        return e->parse && e->free ? e : nullptr;
    }();
    return loaded;
}

// Exempi alone parses the packets: what the toolkit costs a read at the least.
bool toolkitParse(const Packets& packets) {
    const Exempi* toolkit = exempi();
    bool ok = toolkit != nullptr;
    for (const std::string* packet : {&packets.standard, &packets.extended}) {
        if (!ok || packet->empty()) continue;
        XmpPtr meta = toolkit->parse(packet->data(), packet->size());
        ok = meta != nullptr;
        if (meta != nullptr) toolkit->free(meta);
    }
    return ok;
}

// The worker's side. Each prints one line of figures on standard output (nothing when
// the work failed) and returns the process's exit status.

// read PATH DEPTH_MAP_BYTES THREADS ROUNDS: "read/floor faults/read read/exiv2 read_ms
// floor_ms read/(floor+Exempi)" (read/exiv2 0 at more than one thread, as exiv2 runs at
// one thread only; read/(floor+Exempi) 0 but at one thread for a photo without a depth
// map).
int workerRead(const std::string& path, size_t depthMapBytes, int threads, int rounds) {
    struct Figures {
        double ratio = 0, faults = 0, exiv2 = 0, read = 0, floor = 0, toolkit = 0;
        bool ok = true;
    };
    const Packets packets = threads == 1 && depthMapBytes == 0 ? packetsOf(path) : Packets();
    if (threads == 1 && depthMapBytes == 0 && exempi() == nullptr) return 1;
    std::vector<Figures> figures(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            Figures& out = figures[static_cast<size_t>(t)];
            out.ok = readWholeFile(path) && libraryDepthRead(path, depthMapBytes);
            std::vector<double> floors, reads, peers, toolkits;
            long faults = 0;
            for (int i = 0; i < rounds && out.ok; ++i) {
                floors.push_back(secondsOf([&] { out.ok = readWholeFile(path); }));
                const long before = threadFaults();
                reads.push_back(secondsOf([&] { out.ok = libraryDepthRead(path, depthMapBytes) && out.ok; }));
                faults += threadFaults() - before;
                if (threads == 1)
                    peers.push_back(secondsOf([&] { out.ok = exiv2DepthRead(path, depthMapBytes) && out.ok; }));
                // Not for the depth map's photo: Exempi's parse of its 2 MB packet would
                // leave the process's allocator holding large blocks that the library's
                // reads then reuse instead of mapping them afresh.
                if (threads == 1 && depthMapBytes == 0)
                    toolkits.push_back(secondsOf([&] { out.ok = readWholeFile(path) && toolkitParse(packets) && out.ok; }));
                if (t == 0) dropLog();
            }
            out.read = medianOf(reads);
            out.floor = medianOf(floors);
            out.ratio = out.read / out.floor;
            out.faults = double(faults) / double(std::max(rounds, 1));
            if (threads == 1) out.exiv2 = out.read / medianOf(peers);
            if (!toolkits.empty()) out.toolkit = out.read / medianOf(toolkits);
        });
    for (auto& worker : workers) worker.join();
    Figures mean;
    for (const Figures& f : figures) {
        if (!f.ok) return 1;
        mean.ratio += f.ratio / threads;
        mean.faults += f.faults / threads;
        mean.exiv2 += f.exiv2 / threads;
        mean.read += f.read / threads;
        mean.floor += f.floor / threads;
        mean.toolkit += f.toolkit / threads;
    }
    printf("%g %g %g %g %g %g\n", mean.ratio, mean.faults, mean.exiv2, mean.read * 1e3, mean.floor * 1e3,
           mean.toolkit);
    return 0;
}

// rewrite PATH ROUNDS: a one-property rewrite (dc:title, as BM_SetTitle) interleaved with
// the floor of reading the photo and writing, syncing and renaming the same bytes:
// "rewrite/floor rewrite_ms floor_ms".
int workerRewrite(const std::string& path, int rounds) {
    std::vector<double> floors, rewrites;
    if (!floorOnce(path) || !libraryOnce(path)) return 1;
    for (int i = 0; i < rounds; ++i) {
        bool ok = true;
        floors.push_back(secondsOf([&] { ok = floorOnce(path); }));
        rewrites.push_back(secondsOf([&] { ok = libraryOnce(path) && ok; }));
        if (!ok) return 1;
        dropLog();
    }
    const double rewrite = medianOf(rewrites), floor = medianOf(floors);
    printf("%g %g %g\n", rewrite / floor, rewrite * 1e3, floor * 1e3);
    return 0;
}

// mixed COUNT PATH...: the photos read one after another in a random order, as a gallery
// scrolls: "count resident_after_100 resident_at_end resident_most" (MB); with more than
// 1,000 photos, a line on standard error every 1,000.
int workerMixed(long count, const std::vector<std::string>& paths) {
    uint32_t x = 12345;
    double first = 0, most = 0;
    for (long i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        if (!libraryDepthRead(paths[(x >> 16) % paths.size()], 0)) return 1;
        dropLog();
        if (i + 1 == std::min(100L, count)) first = residentMb();
        if ((i + 1) % 100 == 0) most = std::max(most, residentMb());
        if (count > 1000 && (i + 1) % 1000 == 0)
            fprintf(stderr, "mixed sizes: %ld photos read, resident %.1f MB\n", i + 1, residentMb());
    }
    printf("%ld %g %g %g\n", count, first, residentMb(), std::max(most, residentMb()));
    return 0;
}

// pool PATH THREADS AT_ONCE IDLE_SECONDS: a gallery's pool of THREADS threads, each of
// which reads the photo once (readStereoDepthInfo, its record deleted and its arena
// released, as a client does), at most AT_ONCE at a time, and then waits for work
// without calling the library; after IDLE_SECONDS every idle thread calls releaseAll()
// once more. Resident memory in MB: "before peak done idle released" (before the pool,
// the most while it read, when the last read ended, after the idle seconds, after the
// idle threads' releaseAll()). Uses the public interface only, so that it also runs
// with another build's library.
int workerPool(const std::string& path, int threads, int atOnce, int idleSeconds) {
    const double before = residentMb();
    std::mutex lock;
    std::condition_variable changed;
    int reading = 0, done = 0, failed = 0, released = 0;
    bool release = false, finish = false;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return reading < atOnce; });
            ++reading;
            guard.unlock();
            const bool ok = libraryDepthRead(path, 0);
            guard.lock();
            failed += ok ? 0 : 1;
            --reading;
            ++done;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
            guard.unlock();
            BufferManager::releaseAll();
            guard.lock();
            ++released;
            changed.notify_all();
            changed.wait(guard, [&] { return finish; });
        });
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return done == threads; });
    const double afterReads = residentMb();
    guard.unlock();
    dropLog();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idle = residentMb();
    guard.lock();
    release = true;
    changed.notify_all();
    changed.wait(guard, [&] { return released == threads; });
    const double afterRelease = residentMb();
    finish = true;
    changed.notify_all();
    guard.unlock();
    for (std::thread& thread : pool) thread.join();
    dropLog();
    if (failed > 0) return 1;
    printf("%g %g %g %g %g\n", before, highWaterMb(), afterReads, idle, afterRelease);
    return 0;
}

int runWorker(const std::vector<std::string>& args) {
    Exiv2::XmpParser::initialize();
    liblog_capture_begin();
    const std::string& kind = args.at(0);
    if (kind == "read")
        return workerRead(args.at(1), std::stoul(args.at(2)), std::stoi(args.at(3)), std::stoi(args.at(4)));
    if (kind == "rewrite") return workerRewrite(args.at(1), std::stoi(args.at(2)));
    if (kind == "pool")
        return workerPool(args.at(1), std::stoi(args.at(2)), std::stoi(args.at(3)), std::stoi(args.at(4)));
    if (kind == "mixed") return workerMixed(std::stol(args.at(1)), std::vector<std::string>(args.begin() + 2, args.end()));
    return 2;
}

// The benchmark's side: runs the worker and reads its line of figures.
std::vector<double> inWorker(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/proc/self/exe", "--vistrel_worker"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string text;
    if (!runForOutput(argv, &text)) return {};
    std::istringstream line(text);
    std::vector<double> figures;
    double value;
    while (line >> value) figures.push_back(value);
    return figures;
}

void BM_Read12MP(benchmark::State& state) {
    const bool large = state.range(0) == 1;
    const int threads = static_cast<int>(state.range(1));
    const Photo& photo = gGalleryPhotos[large ? 1 : 0];
    const size_t depthMapBytes = large ? largeXmpSpec().depthMapBytes : 0;
    // exiv2 takes about half a second for the large packet: a few rounds of that photo.
    const int rounds = large ? (threads == 1 ? 4 : 12) : 150;
    for (auto _ : state) {
        const std::vector<double> f = inWorker({"read", photo.path, std::to_string(depthMapBytes),
                                                std::to_string(threads), std::to_string(rounds)});
        if (f.size() != 6) {
            state.SkipWithError("read failed");
            break;
        }
        state.SetIterationTime(f[3] / 1e3);  // the median read
        state.counters["read/floor"] = f[0];
        state.counters["faults/read"] = f[1];
        if (threads == 1) state.counters["read/exiv2"] = f[2];
        if (f[5] > 0) state.counters["read/(floor+Exempi)"] = f[5];
        state.counters["read ms"] = f[3];
        state.counters["floor ms"] = f[4];
    }
    state.SetLabel(large ? "2 MB extended XMP, 1.5 MB depth map" : "3.2 KB standard, 1.3 KB extended XMP");
}

void BM_Rewrite12MP(benchmark::State& state) {
    const std::string path = copyOfPhoto("rewrite-12mp", gGalleryPhotos[0]);
    for (auto _ : state) {
        const std::vector<double> f = inWorker({"rewrite", path, "20"});
        if (f.size() != 3) {
            state.SkipWithError("rewrite failed");
            break;
        }
        state.SetIterationTime(f[1] / 1e3);  // the median rewrite
        state.counters["rewrite/floor"] = f[0];
        state.counters["rewrite ms"] = f[1];
        state.counters["floor ms"] = f[2];
    }
}

// Photos of mixed sizes (350 KB to 7 MB): the worker's resident memory after the first
// 100, at the end, and its most in between. --mixed_photos=N sets how many (200 by
// default; 20,000 shows that it stays flat over a long run, with a line every 1,000).
long gMixedPhotos = 200;

void BM_MixedSizesResident(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<double> f = inWorker({"mixed", std::to_string(gMixedPhotos), gSmallPhoto.path,
                                                gGalleryPhotos[0].path, gGalleryPhotos[1].path, gPhotos[0].path});
        if (f.size() != 4) {
            state.SkipWithError("read failed");
            break;
        }
        state.counters["photos"] = f[0];
        state.counters["RSS after 100 MB"] = f[1];
        state.counters["RSS at end MB"] = f[2];
        state.counters["RSS most MB"] = f[3];
    }
}

// A gallery's pools: threads that each read one photo, at most 8 at a time, then idle:
// 64 threads and the 12-megapixel small-XMP photo, 64 and the 6.5 MB photo, 16 and the
// 27 MB photo; each pool in a worker of its own, all at the same time. Resident memory
// in MB before the pool, at its peak, when the reads ended, after waiting a little longer
// than the reserve's idle limit, and after every idle thread called releaseAll().
struct PoolSpec {
    const char* name;
    const Photo& (*photo)();
    int threads;
};
const PoolSpec kPools[] = {
    {"12 MP", []() -> const Photo& { return gGalleryPhotos[0]; }, 64},
    {"6.5 MB", []() -> const Photo& { return gPhotos[0]; }, 64},
    {"27 MB", []() -> const Photo& { return gPhotos[1]; }, 16},
};
constexpr int kPoolReadersAtOnce = 8;

void BM_PoolResident(benchmark::State& state) {
    const int idleSeconds = ArenaReserve::kIdleSeconds + 5;
    for (auto _ : state) {
        std::vector<std::future<std::vector<double>>> pools;
        for (const PoolSpec& pool : kPools)
            pools.push_back(std::async(std::launch::async, [&pool, idleSeconds] {
                return inWorker({"pool", pool.photo().path, std::to_string(pool.threads),
                                 std::to_string(kPoolReadersAtOnce), std::to_string(idleSeconds)});
            }));
        bool failed = false;
        for (size_t i = 0; i < pools.size(); ++i) {
            const std::vector<double> f = pools[i].get();
            if (f.size() != 5) {
                failed = true;
                continue;
            }
            const std::string name = kPools[i].name;
            state.counters[name + " before MB"] = f[0];
            state.counters[name + " peak MB"] = f[1];
            state.counters[name + " done MB"] = f[2];
            state.counters[name + " idle MB"] = f[3];
            state.counters[name + " released MB"] = f[4];
        }
        if (failed) state.SkipWithError("pool read failed");
    }
}

// A mixed gallery read by a pool that grows, shrinks and idles in cycles (see
// MixedGallery.h and GalleryPool.h): resident memory before, at each burst's peak and
// after each idle, photos read a second in each burst, and reads that differ from the
// one-thread reference, in processes of vistrel_gallery_worker. --gallery_photos=N sets the gallery's size (100 photos by
// default, 250 names), --gallery_cycles=N the cycles (5), --gallery_idle=S each idle
// (25 s: the reserve's idle limit and 5 s); --gallery_library=LIBDIR runs the reference
// and the pool with the library of another build's lib directory (the workers call only
// the public interface).
long gMixedGalleryPhotos = 100, gMixedGalleryCycles = 5, gMixedGalleryIdle = ArenaReserve::kIdleSeconds + 5;
std::string gMixedGalleryLibrary;

// The worker's output after its "library=PATH" line; empty when it failed or ran another
// library than the one asked for.
std::string galleryWorker(const std::vector<std::string>& args, std::string* library) {
    std::vector<std::string> argv = {VISTREL_GALLERY_WORKER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> env;
    if (!gMixedGalleryLibrary.empty()) {
        const char* old = getenv("LD_LIBRARY_PATH");
        env.emplace_back("LD_LIBRARY_PATH", gMixedGalleryLibrary + (old != nullptr && *old ? std::string(":") + old : ""));
    }
    std::string text;
    const bool ran = runForOutput(argv, &text, env);
    const size_t end = text.find('\n');
    if (!ran || text.compare(0, 8, "library=") != 0 || end == std::string::npos) return std::string();
    *library = text.substr(8, end - 8);
    if (!gMixedGalleryLibrary.empty()) {
        char* dir = realpath(gMixedGalleryLibrary.c_str(), nullptr);
        char* file = realpath(library->c_str(), nullptr);
        const bool there = dir != nullptr && file != nullptr && std::string(file).rfind(std::string(dir) + "/", 0) == 0;
        free(dir);
        free(file);
        if (!there) {
            fprintf(stderr, "gallery: the worker ran %s, not the library of %s\n", library->c_str(),
                    gMixedGalleryLibrary.c_str());
            return std::string();
        }
    }
    return text.substr(end + 1);
}

void BM_GalleryResident(benchmark::State& state) {
    static MixedGallery gallery;
    static bool made = gallery.make(gFixture, int(gMixedGalleryPhotos)) && gallery.writeList(gFixture.dir() + "/gallery.list");
    if (!made) {
        state.SkipWithError("cannot make the gallery");
        return;
    }
    const std::string list = gFixture.dir() + "/gallery.list", reference = gFixture.dir() + "/gallery.reference";
    for (auto _ : state) {
        std::string library;
        const std::string digests = galleryWorker({"reference", list}, &library);
        if (digests.empty() || !writeAll(reference, digests.data(), digests.size())) {
            state.SkipWithError("the gallery's reference failed");
            break;
        }
        std::istringstream line(galleryWorker(
            {"pool", list, reference, std::to_string(gMixedGalleryCycles), std::to_string(gMixedGalleryIdle)}, &library));
        std::vector<double> f;
        double value;
        while (line >> value) f.push_back(value);
        if (f.size() < 5 || f.size() != 5 + 4 * size_t(f[4])) {
            state.SkipWithError("the gallery's pool failed");
            break;
        }
        state.counters["photos"] = gallery.photos();
        state.counters["names"] = double(gallery.names().size());
        state.counters["gallery MB"] = double(gallery.bytes()) / 1e6;
        state.counters["before MB"] = f[0];
        state.counters["reads"] = f[1];
        state.counters["wrong"] = f[2];
        state.counters["rewrites"] = f[3];
        for (int c = 0; c < int(f[4]); ++c) {
            const std::string cycle = "cycle " + std::to_string(c + 1);
            state.counters[cycle + " peak MB"] = f[5 + 4 * c];
            state.counters[cycle + " idle MB"] = f[6 + 4 * c];
            state.counters[cycle + " photos/s"] = f[7 + 4 * c];
            state.counters[cycle + " threads"] = f[8 + 4 * c];
        }
        state.SetLabel(library);
        if (f[2] > 0) state.SkipWithError("reads differ from the reference");
    }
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

// A capture as the camera hands it over.
struct Capture {
    std::vector<uint8_t> jpeg = gFixture.jpeg();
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
        r.jpgBuffer = view(jpeg);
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
// there as the library writes files. Returns the photo's size (0 on failure); the photo
// stays in the arena.
size_t packCapture(bool googleDepth, const std::string* path) {
    Utils::ENABLE_GDEPTH = googleDepth;
    StereoCaptureInfo record = capture().record();
    StereoBuffer packed;
    stereo::Vistrel().writeStereoCaptureInfo(record, packed);
    const bool ok = !packed.isEmpty() && (path == nullptr || Utils::writeBufferToFile(*path, packed));
    Utils::ENABLE_GDEPTH = false;
    return ok ? packed.size : 0;
}

size_t captureOnce(bool googleDepth, const std::string* path) {
    const size_t size = packCapture(googleDepth, path);
    BufferManager::releaseAll();
    dropLog();
    return size;
}

void runCapture(benchmark::State& state, bool googleDepth, bool write) {
    const std::string path = gFixture.dir() + (googleDepth ? "/capture-on.jpg" : "/capture-off.jpg");
    size_t size = captureOnce(googleDepth, write ? &path : nullptr);
    reportMemory(state, size, [&] { packCapture(googleDepth, write ? &path : nullptr); });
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
    const std::string path = gFixture.dir() + "/capture-floor.jpg";
    for (auto _ : state)
        if (!Utils::writeBufferToFile(path, view(bytes))) state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// exiftool writing the same Google data (the PNG depth map and the clear image, with
// the focus and range values) into the main JPEG, a process per run.
void BM_ExiftoolWriteGoogleDepth(benchmark::State& state) {
#ifdef VISTREL_BENCH_EXIFTOOL
    const std::string main = gFixture.dir() + "/capture-main.jpg", png = gFixture.dir() + "/capture-depth.png",
                      clear = gFixture.dir() + "/capture-clear.bin", out = gFixture.dir() + "/capture-exiftool.jpg";
    StereoBuffer encoded;
    Utils::encodePng(view(capture().depthMap), 1024, 1024, encoded);
    const bool ready = writeAll(main, gFixture.jpeg().data(), gFixture.jpeg().size()) &&
                       writeAll(png, encoded.data, encoded.size) &&
                       writeAll(clear, capture().clear.data(), capture().clear.size());
    BufferManager::releaseAll();
    dropLog();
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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFixture.jpeg().size()));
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
        dropLog();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(depth.size()));
}

// Its parts, over the 7 MB extended packet (parsed on its first use).
void BM_XmpParse(benchmark::State& state) {
    const std::string& text = gExtendedXmp;
    for (auto _ : state) {
        XmpMeta meta(text.data(), static_cast<int>(text.size()));
        std::string mime;
        benchmark::DoNotOptimize(meta.getPropertyString(ns::GIMAGE, "Mime", &mime));
        dropLog();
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
// them (it takes seconds on the first and overflows small stacks on the second), the
// slowest kind of packet the scan lets through (8192 distinct properties of one parent),
// and packets of bytes the toolkit mends, which it would take many minutes to mend
// itself: NULs after a cut tag, and a value of control bytes and bytes that are not UTF-8.
std::string hostilePacket(int kind) {
    std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                         "rdf:about=\"\" xmlns:h=\"urn:hostile/\">";
    if (kind == 3) return packet + "<h:p>" + std::string(1000000, '\0');  // cut, then NULs
    if (kind == 4) {
        packet += "<h:p>";
        for (int i = 0; i < 100000; ++i) packet += "\x80\x01\xE9x\x93\x7F\x9D\x1F\xC3(";
        return packet + "</h:p></rdf:Description></rdf:RDF></x:xmpmeta>";
    }
    if (kind == 1) {
        for (int i = 0; i < 22000; ++i) packet += "<h:s rdf:parseType=\"Resource\">";
        for (int i = 0; i < 22000; ++i) packet += "</h:s>";
    } else {
        const int count = kind == 0 ? 40000 : 8192;
        for (int i = 0; i < count; ++i) packet += "<h:p" + std::to_string(i) + ">v</h:p" + std::to_string(i) + ">";
    }
    return packet + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Standard error goes to /dev/null while it lives: the XMP toolkit prints its own text
// there for a packet it cannot parse, which these benchmarks make it meet on purpose.
class QuietStderr {
public:
    QuietStderr() : mSaved(dup(STDERR_FILENO)) {
        fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStderr() {
        fflush(stderr);
        if (mSaved >= 0) {
            dup2(mSaved, STDERR_FILENO);
            close(mSaved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int mSaved;
};

void BM_HostilePacketRefused(benchmark::State& state) {
    const std::string text = hostilePacket(static_cast<int>(state.range(0)));
    QuietStderr quiet;
    for (auto _ : state) {
        XmpMeta meta(text.data(), static_cast<int>(text.size()));
        std::string value;
        benchmark::DoNotOptimize(meta.getPropertyString(ns::GIMAGE, "Mime", &value));
        dropLog();
    }
    static const char* const kLabels[] = {"40000 properties, refused", "22000 levels, refused",
                                          "8192 properties, parsed", "cut, then 1 MB of NULs, mended",
                                          "1 MB of bytes to mend, parsed"};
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
        dropLog();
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
BENCHMARK(BM_ReadSmallPhoto)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
// Their time is the median read or rewrite of the worker; their CPU time is this
// process's, which only waits for the worker.
BENCHMARK(BM_Read12MP)->Args({0, 1})->Args({0, 4})->Args({1, 1})->Args({1, 4})->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Rewrite12MP)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MixedSizesResident)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolResident)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GalleryResident)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExiftoolImageData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ExiftoolDepthImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CaptureOff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOffAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOnAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExiftoolWriteGoogleDepth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmpParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmpSerialize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostilePacketRefused)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rewrite, the reads and the captures against their floors and peers.
std::vector<benchreport::Table> ratios(const benchreport::Figures& runs) {
    using benchreport::Table;
    auto time = [&](const std::string& name) { return runs.seconds(name); };
    Table rewrite("Set title, real time per rewrite (targets: at most 2x the floor, at most 1x exiv2)",
                  {Table::key("photo"), Table::figure("library / floor", "%.2f"),
                   Table::figure("library / exiv2", "%.2f")});
    for (const char* arg : {"0", "1"}) {
        const double floor = time(std::string("BM_SetTitle/") + arg) / time(std::string("BM_Floor/") + arg);
        const double exiv2 = time(std::string("BM_SetTitle/") + arg) / time(std::string("BM_Exiv2SetTitle/") + arg);
        std::string note = floor > 2 ? "above the floor's target" : "";
        if (exiv2 > 1) note += std::string(note.empty() ? "" : ", ") + "above exiv2's target";
        rewrite.row({standardSpecs()[arg[0] - '0'].name, floor, exiv2}, note);
    }
    Table reads("Reads, real time per read", {Table::key("read"), Table::figure("read / read floor", "%.2f"),
                                               Table::figure("read / exiftool -b", "%.2f")});
    reads.row({"refocus configuration", time("BM_ReadStereoConfigInfo") / time("BM_ReadFloor")});
    reads.row({"refocus configuration through the fallback",
               time("BM_ReadStereoConfigInfoFallback") / time("BM_ReadFloor"),
               time("BM_ReadStereoConfigInfoFallback") / time("BM_ExiftoolImageData")});
    reads.row({"depth information", time("BM_ReadStereoDepthInfo") / time("BM_ReadFloor"),
               time("BM_ReadStereoDepthInfo") / time("BM_ExiftoolDepthImage")});
    Table google("Google read, real time", {Table::figure("read / (unpack + parse of the extended packet + base64 decode)", "%.2f")});
    google.row({time("BM_ReadGoogleStereoInfo") /
                (time("BM_UnpackInMemory") + time("BM_XmpParse") + time("BM_Base64Decode"))});
    Table capture("Capture and write, real time (target with the switch off: at most 2x the write floor)",
                  {Table::key("switch"), Table::figure("capture / write floor", "%.2f"),
                   Table::figure("capture / exiftool writing the Google data", "%.2f")});
    const double off = time("BM_CaptureOffAndWrite") / time("BM_CaptureWriteFloor");
    capture.row({"off", off}, off > 2 ? "above the target" : "");
    capture.row({"on", time("BM_CaptureOnAndWrite") / time("BM_CaptureWriteFloor"),
                 time("BM_CaptureOnAndWrite") / time("BM_ExiftoolWriteGoogleDepth")});
    Table gallery("12-megapixel photos, medians of interleaved runs (targets: small XMP at most 2.5x the file read "
                  "and a handful of page faults per read; large XMP at most 0.8x exiv2)",
                  {Table::key("photo"), Table::key("threads"), Table::figure("read / file read", "%.2f"),
                   Table::figure("page faults per read", "%.1f"), Table::figure("read / exiv2", "%.2f"),
                   Table::figure("read / (file read + Exempi's parse)", "%.2f")});
    for (int large = 0; large < 2; ++large)
        for (int threads : {1, 4}) {
            const std::string name = "BM_Read12MP/" + std::to_string(large) + "/" + std::to_string(threads);
            const double floor = runs.counter(name, "read/floor"), faults = runs.counter(name, "faults/read"),
                         exiv2 = runs.counter(name, "read/exiv2"),
                         toolkit = runs.counter(name, "read/(floor+Exempi)");
            std::string note;
            if (!large && floor > 2.5) note = "above the file read's target";
            if (!large && faults > 10) note += std::string(note.empty() ? "" : ", ") + "more than a handful of faults";
            if (large && exiv2 > 0.8) note = "above exiv2's target";
            gallery.row({large ? "large XMP" : "small XMP", threads, floor, faults, exiv2, toolkit}, note);
        }
    Table galleryRewrite("12-megapixel small-XMP photo, set title, medians of interleaved runs (target: at most 3x "
                         "reading the file and writing, syncing and renaming its bytes)",
                         {Table::figure("rewrite / floor", "%.2f")});
    const double rewriteFloor = runs.counter("BM_Rewrite12MP", "rewrite/floor");
    galleryRewrite.row({rewriteFloor}, rewriteFloor > 3 ? "above the target" : "");
    Table resident("Photos of mixed sizes read one after another, resident memory in MB",
                   {Table::figure("photos", "%.0f"), Table::figure("after 100", "%.1f"),
                    Table::figure("at the end", "%.1f"), Table::figure("most", "%.1f")});
    resident.row({runs.counter("BM_MixedSizesResident", "photos"),
                  runs.counter("BM_MixedSizesResident", "RSS after 100 MB"),
                  runs.counter("BM_MixedSizesResident", "RSS at end MB"),
                  runs.counter("BM_MixedSizesResident", "RSS most MB")});
    Table pools("Pools of threads that each read one photo, 8 at a time, then idle: resident memory in MB "
                "(idle: after " + std::to_string(ArenaReserve::kIdleSeconds + 5) + " s without a call)",
                {Table::key("photo"), Table::key("threads"), Table::figure("before", "%.1f"),
                 Table::figure("peak", "%.1f"), Table::figure("reads done", "%.1f"), Table::figure("idle", "%.1f"),
                 Table::figure("after releaseAll()", "%.1f")});
    for (const PoolSpec& pool : kPools) {
        const std::string p = pool.name, name = "BM_PoolResident";
        char photo[64];
        snprintf(photo, sizeof photo, "%.1f MB", double(pool.photo().size) / 1e6);
        pools.row({std::string(photo), pool.threads, runs.counter(name, p + " before MB"),
                   runs.counter(name, p + " peak MB"), runs.counter(name, p + " done MB"),
                   runs.counter(name, p + " idle MB"), runs.counter(name, p + " released MB")});
    }
    const std::string g = "BM_GalleryResident";
    Table mixed("A mixed gallery (" + std::to_string(long(runs.counter(g, "photos"))) + " photos, " +
                    std::to_string(long(runs.counter(g, "names"))) + " names) read by a pool that grows to 64 threads, "
                    "shrinks to 4 and idles, in cycles: resident memory in MB (idle: after " +
                    std::to_string(gMixedGalleryIdle) + " s without a call) and photos read a second",
                {Table::key("cycle"), Table::figure("peak", "%.0f"), Table::figure("idle", "%.0f"),
                 Table::figure("photos/s", "%.1f"), Table::figure("threads", "%.0f")});
    mixed.row({"before", runs.counter(g, "before MB")});
    for (int c = 1; !std::isnan(runs.counter(g, "cycle " + std::to_string(c) + " idle MB")); ++c) {
        const std::string cycle = "cycle " + std::to_string(c);
        mixed.row({std::to_string(c), runs.counter(g, cycle + " peak MB"), runs.counter(g, cycle + " idle MB"),
                   runs.counter(g, cycle + " photos/s"), runs.counter(g, cycle + " threads")});
    }
    const double wrong = runs.counter(g, "wrong");
    if (!std::isnan(wrong))
        mixed.row({"reads, wrong", runs.counter(g, "reads"), wrong}, wrong > 0 ? "reads differ from the reference" : "");
    return {rewrite, reads, google, capture, gallery, galleryRewrite, resident, pools, mixed};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--vistrel_worker")
        return runWorker(std::vector<std::string>(argv + 2, argv + argc));
    // The program's own flags: --mixed_photos=N (see BM_MixedSizesResident) and the
    // gallery's (see BM_GalleryResident).
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* flag) {
            return arg.compare(0, strlen(flag), flag) == 0 ? argv[i] + strlen(flag) : nullptr;
        };
        std::string error;
        bool ok = true;
        if (const char* v = value("--mixed_photos="))
            ok = benchreport::readCount("--mixed_photos", v, 100, 10000000, &gMixedPhotos, &error);
        else if (const char* v = value("--gallery_photos="))
            ok = benchreport::readCount("--gallery_photos", v, 20, 5000, &gMixedGalleryPhotos, &error);
        else if (const char* v = value("--gallery_cycles="))
            ok = benchreport::readCount("--gallery_cycles", v, 1, 100, &gMixedGalleryCycles, &error);
        else if (const char* v = value("--gallery_idle="))
            ok = benchreport::readCount("--gallery_idle", v, 0, 3600, &gMixedGalleryIdle, &error);
        else if (const char* v = value("--gallery_library="))
            gMixedGalleryLibrary = v;
        else
            continue;
        if (!ok) {
            fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    if (!benchreport::initialize(&argc, argv)) return 1;
    liblog_capture_begin();  // the library's log lines stay off the terminal (see dropLog)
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
    gSmallPhoto = gFixture.make(smallSpec());
    gGalleryPhotos[0] = gFixture.make(smallXmpSpec());
    gGalleryPhotos[1] = gFixture.make(largeXmpSpec());
    for (const Photo& photo : gGalleryPhotos) {
        if (photo.path.empty()) {
            fprintf(stderr, "cannot make the 12-megapixel photos\n");
            return 1;
        }
        fprintf(stderr, "photo: %s, %zu bytes (extended XMP %zu bytes)\n", photo.path.c_str(), photo.size,
                photo.extendedXmpSize);
    }
    if (gSmallPhoto.path.empty()) {
        fprintf(stderr, "cannot make the small photo\n");
        return 1;
    }
    fprintf(stderr, "photo: %s, %zu bytes\n", gSmallPhoto.path.c_str(), gSmallPhoto.size);
    for (const Photo& photo : gPhotos) {
        if (photo.path.empty()) {
            fprintf(stderr, "cannot make the photos\n");
            return 1;
        }
        fprintf(stderr, "photo: %s, %zu bytes (JPEG %zu bytes, extended XMP %zu bytes)\n", photo.path.c_str(),
                photo.size, gFixture.jpeg().size(), photo.extendedXmpSize);
    }
    sync();  // the photos are written out before anything is measured
    {  // the large photo's extended packet, for the parts
        std::vector<uint8_t> bytes = readAll(readPhoto().path);
        StereoBuffer file = view(bytes);
        std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
        const StereoBuffer& packet = info->unpackedExtendedXmpBuf;
        gExtendedXmp.assign(reinterpret_cast<const char*>(packet.data), packet.size);
        info.reset();
        BufferManager::releaseAll();
        dropLog();
    }
    const int status = benchreport::runBenchmarks(ratios);
    Exiv2::XmpParser::terminate();
    return status;
}
