// Demonstration of libvistrel.
//
//   vistrel_demo --capture IN.jpg OUT.jpg
// packs a stereo capture around the JPEG IN.jpg: a JSON capture configuration, 200 KB of
// JPS data, IN.jpg itself as the clear image, a 320 x 240 depth map, LDC data, a depth
// buffer and a debug buffer. Google depth-map properties are written when
// "sdcard/ENABLE_GDEPTH" exists below the working directory when the program starts.
// The photo is written to OUT.jpg; then the library reads it back and prints what it
// found.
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
#include "Vistrel.h"
#include "pack/PackerManager.h"
#include "util/Utils.h"

using namespace stereo;

namespace {

// The capture configuration of a 96 x 64 image with one face.
const char kConfig[] =
    R"({"JPS_size":{"width":192,"height":64},"mask_info":{"width":96,"height":64,"mask":[[1000,40],[1096,40]]},)"
    R"("main_cam_align_shift":{"x":2.5,"y":-1.5},"input_image_size":{"width":96,"height":64},)"
    R"("capture_orientation":{"orientation":0},"depthmap_orientation":{"orientation":0},)"
    R"("sensor_relative_position":{"relative_position":1},"focus_roi":{"left":40,"top":20,"right":56,"bottom":36},)"
    R"("face_detections":[{"left":40,"top":20,"right":56,"bottom":36,"rotation-in-plane":0}],)"
    R"("focus_info":{"is_face":true,"face_ratio":0.25,"dac_cur":300,"dac_min":100,"dac_max":500,"focus_type":2},)"
    R"("dof_level":8,"conv_offset":1.5,"ldc_size":{"width":40,"height":30},)"
    R"("depth_buffer_size":{"width":320,"height":240,"meta_width":160,"meta_height":120},)"
    R"("verify_geo_data":{"quality_level":2},"verify_pho_data":{"quality_level":1},"verify_cvx_cha":{"quality_level":0}})";

std::vector<uint8_t> patterned(size_t size, uint8_t step) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * step);
    return out;
}

StereoBuffer view(std::vector<uint8_t>& bytes) {
    return StereoBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int capture(const char* in, const char* out) {
    StereoBuffer jpeg;
    Utils::readFileToBuffer(in, jpeg);
    if (jpeg.isEmpty()) {
        fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    std::string config = kConfig;
    std::vector<uint8_t> jps = patterned(200000, 7), ldc = patterned(70000, 3), depthBuffer = patterned(320 * 240 * 2, 5),
                         debug = patterned(37, 1), depthMap(320 * 240);
    // Depth with sensor noise.
    uint32_t noise = 12345;
    for (size_t i = 0; i < depthMap.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        depthMap[i] = static_cast<uint8_t>((i % 320) / 2 + (i / 320) / 4 + (noise >> 28));
    }
    StereoCaptureInfo info;
    info.debugDir = "demo";
    info.jpgBuffer = jpeg;
    info.jsonBuffer = StereoBuffer(reinterpret_cast<uint8_t*>(&config[0]), static_cast<uint32_t>(config.size()));
    info.jpsBuffer = view(jps);
    info.clearImage = jpeg;
    info.depthMap = view(depthMap);
    info.ldc = view(ldc);
    info.depthBuffer = view(depthBuffer);
    info.debugBuffer = view(debug);
    StereoBuffer packed;
    Vistrel vistrel;
    vistrel.writeStereoCaptureInfo(info, packed);
    if (packed.isEmpty() || !Utils::writeBufferToFile(out, packed)) {
        fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    printf("capture with ENABLE_GDEPTH %s: %s, %u bytes\n", Utils::ENABLE_GDEPTH ? "on" : "off", out, packed.size);

    std::unique_ptr<PackInfo> layout(PackerManager::unpack(packed));
    printf("  standard XMP %u bytes, extended XMP %u bytes; APP15 payloads:", layout->unpackedStandardXmpBuf.size,
           layout->unpackedExtendedXmpBuf.size);
    for (const auto& entry : *layout->unpackedCustomizedBufMap)
        printf(" %s (%u bytes)", entry.first.c_str(), entry.second.size);
    printf("\n");
    std::unique_ptr<StereoConfigInfo> back(vistrel.readStereoConfigInfo(out));
    std::unique_ptr<StereoDepthInfo> depth(vistrel.readStereoDepthInfo(out));
    std::unique_ptr<GoogleStereoInfo> google(vistrel.readGoogleStereoInfo(out));
    if (!back || !depth || !google) {
        fprintf(stderr, "cannot read %s back\n", out);
        return 1;
    }
    printf("  read back: JPS %dx%d, %zu face slots, DOF %d, clear image %u bytes, depth buffer %u bytes, "
           "depth map %u bytes (%s)\n",
           back->jpsWidth, back->jpsHeight, back->fdInfoArray != nullptr ? back->fdInfoArray->size() : 0,
           back->dofLevel, back->clearImage.size, depth->depthBuffer.size, google->depthMap.size,
           google->depthMime.empty() ? "none" : google->depthMime.c_str());
    back.reset();
    depth.reset();
    google.reset();
    layout.reset();
    BufferManager::releaseAll();
    return 0;
}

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--capture") == 0) return capture(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "--google") == 0) return readGoogle(argv[2], argv[3]);
    fprintf(stderr, "usage: %s --capture IN.jpg OUT.jpg | %s --google PHOTO.jpg DEPTH_OUT\n", argv[0], argv[0]);
    return 2;
}
