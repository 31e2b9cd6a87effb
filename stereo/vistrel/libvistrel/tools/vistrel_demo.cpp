// Demonstration of libvistrel.
//
//   vistrel_demo IN.jpg OUT.jpg
// packs XMP (a standard packet and an extended packet carrying a PNG depth map) and
// APP15 payloads into a JPEG, writes it atomically, then unpacks the result and prints
// what it found.
//
//   vistrel_demo --google PHOTO.jpg DEPTH_OUT
// reads the Google depth data of a photo through the accessor, prints the record and
// writes its depth map (the bytes of GDepth:Data) to DEPTH_OUT.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BufferManager.h"
#include "Namespaces.h"
#include "Vistrel.h"
#include "meta/XmpToolkit.h"
#include "pack/PackUtils.h"
#include "pack/PackerManager.h"
#include "util/Base64.h"
#include "util/Utils.h"

using namespace stereo;

namespace {

StereoBuffer arenaText(const std::string& text) {
    StereoBuffer out;
    BufferManager::createBuffer(static_cast<uint32_t>(text.size()), out);
    memcpy(out.data, text.data(), text.size());
    return out;
}

std::string serialize(XmpToolkit::Meta& meta) {
    std::string text;
    int error = 0;
    XmpToolkit::serialize(meta, &text, &error);
    return text;
}

}  // namespace

int readGoogle(const char* photo, const char* depthOut) {
    std::unique_ptr<GoogleStereoInfo> info(Vistrel().readGoogleStereoInfo(photo));
    if (!info) {
        fprintf(stderr, "cannot read %s\n", photo);
        return 1;
    }
    printf("%s\n", info->toString().c_str());
    const bool written = info->depthMap.isEmpty() || Utils::writeBufferToFile(depthOut, info->depthMap);
    info.reset();
    BufferManager::releaseAll();
    return written ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--google") == 0) return readGoogle(argv[2], argv[3]);
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.jpg OUT.jpg | %s --google PHOTO.jpg DEPTH_OUT\n", argv[0], argv[0]);
        return 2;
    }
    StereoBuffer jpeg;
    Utils::readFileToBuffer(argv[1], jpeg);
    if (jpeg.isEmpty() || !XmpToolkit::init()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    // A 320x240 noisy depth map as PNG (large enough to need several extended-XMP
    // segments), and 200 KB of stereo data.
    const int width = 320, height = 240;
    std::vector<uint8_t> gray(width * height);
    uint32_t x = 12345;
    for (auto& g : gray) {
        x = x * 1103515245u + 12345u;
        g = static_cast<uint8_t>(x >> 24);
    }
    StereoBuffer png;
    Utils::encodePng(StereoBuffer(gray.data(), gray.size()), width, height, png);
    std::vector<uint8_t> jps(200000);
    for (size_t i = 0; i < jps.size(); ++i) jps[i] = static_cast<uint8_t>(i * 7);

    int error = 0;
    XmpToolkit::registerNamespace(ns::GDEPTH, "GDepth", nullptr);
    XmpToolkit::registerNamespace(ns::XMP_NOTE, ns::XMP_NOTE_PREFIX, nullptr);
    XmpToolkit::Meta extended = XmpToolkit::newEmpty();
    XmpToolkit::setProperty(extended, ns::GDEPTH, "Data", Base64::encode(png.data, png.size), &error);
    const StereoBuffer extendedPacket = arenaText(serialize(extended));
    XmpToolkit::Meta standard = XmpToolkit::newEmpty();
    XmpToolkit::setProperty(standard, ns::GDEPTH, "Format", "RangeInverse", &error);
    XmpToolkit::setProperty(standard, ns::GDEPTH, "Mime", "image/png", &error);
    XmpToolkit::setProperty(standard, ns::XMP_NOTE, ns::HAS_EXTENDED_XMP, PackUtils::getMD5(extendedPacket), &error);

    std::unique_ptr<PackInfo> info(PackerManager::unpack(jpeg));
    info->unpackedJpgBuf = jpeg;
    info->unpackedStandardXmpBuf = arenaText(serialize(standard));
    info->unpackedExtendedXmpBuf = extendedPacket;
    (*info->unpackedCustomizedBufMap)["JPSDATA"] = StereoBuffer(jps.data(), jps.size());
    const StereoBuffer packed = PackerManager::pack(info.get());
    if (packed.isEmpty() || !Utils::writeBufferToFile(argv[2], packed)) {
        fprintf(stderr, "cannot pack into %s\n", argv[2]);
        return 1;
    }

    StereoBuffer file;
    Utils::readFileToBuffer(argv[2], file);
    std::unique_ptr<PackInfo> back(PackerManager::unpack(file));
    printf("%s: %u bytes\n", argv[2], file.size);
    printf("  standard XMP: %u bytes, extended XMP: %u bytes in %zu segments (GUID %s)\n",
           back->unpackedStandardXmpBuf.size, back->unpackedExtendedXmpBuf.size,
           back->packedExtendedXmpBufArray->size(), PackUtils::getMD5(back->unpackedExtendedXmpBuf).c_str());
    for (const auto& entry : *back->unpackedCustomizedBufMap) {
        const bool same = entry.second.size == jps.size() && memcmp(entry.second.data, jps.data(), jps.size()) == 0;
        printf("  APP15 %s: %u bytes in %zu segments, %s\n", entry.first.c_str(), entry.second.size,
               back->packedCustomizedBufArray->size(), same ? "identical" : "DIFFERENT");
    }
    BufferManager::releaseAll();
    return 0;
}
