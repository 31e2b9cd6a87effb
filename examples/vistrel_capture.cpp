// Packs a stereo capture the way the camera does: the main JPEG, the JSON capture
// configuration and the stereo pipeline's buffers go in, a new photo comes out.
//
//   example_vistrel_capture IN.jpg OUT.jpg
//
// IN.jpg is any baseline JPEG; it also stands in for the clear image. The pipeline's
// other buffers (JPS, depth map, LDC, depth and debug buffers) are made up here. Google's
// depth-map properties are written too when "sdcard/ENABLE_GDEPTH" exists below the
// working directory when the program starts.
#include <Vistrel.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The camera's JSON capture configuration for a 64 x 48 main image (sizes in pixels,
// angles in degrees). Every key is optional: a missing one leaves its field -1 or 0.
const char kConfig[] =
    R"({"JPS_size":{"width":128,"height":48},)"          // the side-by-side JPS image
    R"("input_image_size":{"width":64,"height":48},)"    // the main image
    R"("mask_info":{"width":8,"height":4,)"              // the segment mask, 8 x 4 bytes,
    R"("mask":[[1,2],[9,3],[30,2]]},)"                   //   0xFF in runs [first byte, count]
    R"("main_cam_align_shift":{"x":12.7,"y":-3.9},)"     // main camera shift, cut to integers
    R"("capture_orientation":{"orientation":90},)"       // the image's rotation
    R"("depthmap_orientation":{"orientation":270},)"     // the depth map's rotation
    R"("sensor_relative_position":{"relative_position":1},)"  // where the main camera sits
    R"("focus_roi":{"left":10,"top":20,"right":15,"bottom":31},)"  // its centre: the first touch
    R"("face_detections":[{"left":1,"top":2,"right":3,"bottom":4,"rotation-in-plane":90}],)"
    R"("focus_info":{"is_face":true,"face_ratio":0.5,)"  // the focus record
    R"("dac_cur":300,"dac_min":100,"dac_max":500,"focus_type":2},)"
    R"("dof_level":8,"conv_offset":1.5,)"                // depth of field, convergence
    R"("ldc_size":{"width":40,"height":30},)"            // the LDC data
    R"("depth_buffer_size":{"width":16,"height":12,)"    // the depth buffer and depth map
    R"("meta_width":32,"meta_height":24},)"              // the meta buffer
    R"("verify_geo_data":{"quality_level":2},)"          // the three verify levels
    R"("verify_pho_data":{"quality_level":1},)"
    R"("verify_cvx_cha":{"quality_level":0}})";
const int width = 16, height = 12;  // depth_buffer_size above

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes standing in for one of the pipeline's buffers.
std::vector<uint8_t> madeUp(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.jpg OUT.jpg\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> jpeg = readFile(argv[1]);
    if (jpeg.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string json = kConfig;
    std::vector<uint8_t> jps = madeUp(100000), depth = madeUp(width * height), ldc = madeUp(70000),
                         depthBuffer = madeUp(384), debug = madeUp(37);
    uint8_t* clear = jpeg.data();
    const uint32_t clearSize = jpeg.size(), jpegSize = jpeg.size(), jsonSize = json.size(), jpsSize = jps.size(),
                   ldcSize = ldc.size(), depthBufferSize = depthBuffer.size(), debugSize = debug.size();
    stereo::Vistrel vistrel;

    stereo::StereoCaptureInfo capture;
    capture.debugDir = "IMG_1.jpg";
    capture.jpgBuffer = {jpeg.data(), jpegSize};     // each a StereoBuffer {pointer, size}
    capture.jsonBuffer = {reinterpret_cast<uint8_t*>(&json[0]), jsonSize};  // the configuration
    capture.jpsBuffer = {jps.data(), jpsSize};
    capture.clearImage = {clear, clearSize};
    capture.depthMap = {depth.data(), width * height};  // one byte per pixel, sizes from the JSON
    capture.ldc = {ldc.data(), ldcSize};
    capture.depthBuffer = {depthBuffer.data(), depthBufferSize};
    capture.debugBuffer = {debug.data(), debugSize};
    stereo::StereoBuffer photo;
    vistrel.writeStereoCaptureInfo(capture, photo);  // empty when the JPEG cannot be packed

    std::ofstream out(argv[2], std::ios::binary);
    if (photo.isEmpty() || !out.write(reinterpret_cast<const char*>(photo.data), photo.size) || !out.flush()) {
        std::fprintf(stderr, "cannot pack the capture into %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %u bytes, verify levels %d %d %d\n", argv[2], photo.size,
                vistrel.getGeoVerifyLevel(capture.jsonBuffer), vistrel.getPhoVerifyLevel(capture.jsonBuffer),
                vistrel.getCvxChaVerifyLevel(capture.jsonBuffer));
    stereo::BufferManager::releaseAll();  // the packed photo lived in this thread's arena
    return 0;
}
