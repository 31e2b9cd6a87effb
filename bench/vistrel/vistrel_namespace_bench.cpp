// libvistrel reading a stream of photos whose standard packets (about 53 KB) each declare
// 1,000 namespaces under the prefix p, new to the process for every photo: the read of
// the 1st and of the 200th photo of the process, side by side. And what keeping the
// toolkit's namespace registries small costs: parses of a small packet whose namespaces
// the library's main copy of the toolkit holds already, against parses of one that
// declares just more new namespaces than a packet may add to the main copy (the spare
// copy parses it, and each such parse ends with a fresh start of the spare copy).
//
//   build/bin/vistrel_namespace_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <liblog/capture.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BufferManager.h"
#include "Namespaces.h"
#include "PhotoFixture.h"
#include "Vistrel.h"
#include "meta/XmpMeta.h"
#include "meta/XmpRegistry.h"
#include "pack/PackerManager.h"
#include "report.h"

using namespace stereo;
using namespace benchfixture;

namespace {

const std::string kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:CRefocus=\"" + std::string(ns::REFOCUS) + "\" CRefocus:JpsWidth=\"7\"";

std::string newNamespace(int packet, int i) {
    return "urn:vistrel-bench:n/" + std::to_string(packet) + "/" + std::to_string(i) + "/";
}

// Bag items that declare 1,000 namespaces under the prefix p.
std::string floodPacket(int packet) {
    std::string text = kHead + "><CRefocus:Ids><rdf:Bag>";
    for (int i = 0; i < 1000; ++i) text += "<rdf:li xmlns:p=\"" + newNamespace(packet, i) + "\" p:V=\"v\"/>";
    return text + "</rdf:Bag></CRefocus:Ids></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// `count` namespaces, each under a prefix of its own.
std::string smallPacket(int packet, size_t count) {
    std::string text = kHead;
    for (size_t i = 0; i < count; ++i)
        text += " xmlns:q" + std::to_string(i) + "=\"" + newNamespace(packet, static_cast<int>(i)) + "\"";
    return text + "/>" + "</rdf:RDF></x:xmpmeta>";
}

std::vector<uint8_t> gJpeg;  // a small JPEG from cjpeg
std::string gDir;
int gPhotosRead = 0;  // photos of the stream this process has read

bool makeJpeg() {
    char templ[] = "/tmp/vistrel-namespace-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) return false;
    gDir = templ;
    std::string ppm = "P6\n64 48\n255\n";
    for (int i = 0; i < 64 * 48; ++i) ppm += std::string{char(i), char(i / 64), char(i * 3)};
    const std::string ppmPath = gDir + "/base.ppm", jpgPath = gDir + "/base.jpg";
    if (!writeAll(ppmPath, ppm.data(), ppm.size()) ||
        !run({VISTREL_BENCH_CJPEG, "-quality", "90", "-outfile", jpgPath, ppmPath}))
        return false;
    gJpeg = readAll(jpgPath);
    return !gJpeg.empty();
}

// Writes the next photo of the stream; its path, or an empty one when it could not.
std::string writeNextPhoto() {
    const std::string packet = floodPacket(++gPhotosRead);
    std::vector<uint8_t> jpeg = gJpeg;
    StereoBuffer file(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    info->unpackedJpgBuf = file;
    info->unpackedStandardXmpBuf =
        StereoBuffer(reinterpret_cast<uint8_t*>(const_cast<char*>(packet.data())), static_cast<uint32_t>(packet.size()));
    const StereoBuffer photo = PackerManager::pack(info.get());
    const std::string path = gDir + "/flood.jpg";
    const bool written = writeAll(path, photo.data, photo.size);
    info.reset();
    BufferManager::releaseAll();
    return written ? path : std::string();
}

// Reads the refocus configuration of a photo written by writeNextPhoto(); whether it read
// the photo's width.
bool readPhoto(const std::string& path) {
    std::unique_ptr<StereoConfigInfo> config(Vistrel().readStereoConfigInfo(path));
    return config && config->jpsWidth == 7;
}

// What a read leaves behind: the thread's arena and the log lines.
void afterRead() {
    BufferManager::releaseAll();
    liblog_capture_take();
}

// The photo numbered by the argument, after those before it. Only its read is timed, and
// counts as CPU time: the photos before it, the writing of each and what is left after a
// read run with the clocks paused.
void BM_PhotoOfNewNamespaces(benchmark::State& state) {
    liblog_capture_begin();  // keep the log of every read off the terminal
    for (auto _ : state) {
        state.PauseTiming();
        while (gPhotosRead + 1 < state.range(0)) {
            readPhoto(writeNextPhoto());
            afterRead();
        }
        const std::string path = writeNextPhoto();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool read = !path.empty() && readPhoto(path);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        afterRead();
        if (!read) state.SkipWithError("read failed");
        state.ResumeTiming();
    }
    liblog_capture_end();
    state.SetLabel("photo " + std::to_string(gPhotosRead) + " of the process");
}

// Parses of a small packet: of as many namespaces as a packet may add to the main copy,
// the same ones every time, or of one more, new ones every time.
void parseSmallPackets(benchmark::State& state, bool newEvery) {
    const size_t count = XmpRegistry::MAIN_PACKET_LIMIT + (newEvery ? 1 : 0);
    static_assert(XmpRegistry::SPARE_RESTART_AFTER <= XmpRegistry::MAIN_PACKET_LIMIT, "a fresh start per parse");
    int packet = 0;
    const std::string known = smallPacket(0, count);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = newEvery ? smallPacket(++packet, count) : known;
        state.ResumeTiming();
        XmpMeta meta(text.data(), static_cast<int>(text.size()));
        std::string width;
        if (!meta.getPropertyString(ns::REFOCUS, "JpsWidth", &width) || width != "7")
            state.SkipWithError("parse failed");
    }
    state.SetLabel(std::to_string(count) + (newEvery ? " new namespaces, then a fresh start" : " known namespaces"));
}

void BM_PacketOfKnownNamespaces(benchmark::State& state) { parseSmallPackets(state, false); }
void BM_PacketOfNewNamespacesAndAFreshStart(benchmark::State& state) { parseSmallPackets(state, true); }

BENCHMARK(BM_PhotoOfNewNamespaces)->Arg(1)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacketOfKnownNamespaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacketOfNewNamespacesAndAFreshStart)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!benchreport::initialize(&argc, argv)) return 1;
    if (!makeJpeg()) {
        fprintf(stderr, "could not make the JPEG (cjpeg: %s)\n", VISTREL_BENCH_CJPEG);
        return 1;
    }
    const int status = benchreport::runBenchmarks();
    run({"/bin/rm", "-rf", gDir});
    return status;
}
