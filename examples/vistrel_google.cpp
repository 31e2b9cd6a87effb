// Reads the Google depth data of a photo (GFocus, GImage and GDepth properties), prints
// the record and saves the depth map.
//
//   example_vistrel_google PHOTO DEPTH_OUT
//
// PHOTO is a photo with Google depth-map properties, for example one that
// example_vistrel_capture made with the ENABLE_GDEPTH switch on. DEPTH_OUT receives the
// bytes of GDepth:Data (a PNG for such a photo). Exits 1, without making DEPTH_OUT, when
// the photo cannot be read or has no depth map.
#include <Vistrel.h>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PHOTO DEPTH_OUT\n", argv[0]);
        return 2;
    }
    stereo::Vistrel vistrel;
    const std::string photo = argv[1];
    std::unique_ptr<stereo::GoogleStereoInfo> google(vistrel.readGoogleStereoInfo(photo));
    if (!google) {  // null when the file cannot be read or is empty, or the XMP toolkit cannot start
        std::fprintf(stderr, "cannot read %s\n", photo.c_str());
        stereo::BufferManager::releaseAll();
        return 1;
    }
    printf("%s\n", google->toString().c_str());  // focus, mime types, format, near, far
    // google->depthMap: the bytes of GDepth:Data (for example a PNG), decoded from base64;
    // google->clearImage: the bytes of GImage:Data. Both live in this thread's arena, and
    // are empty when the photo lacks them (a file that is not a JPEG lacks all).
    bool saved = false;
    if (google->depthMap.isEmpty()) {
        std::fprintf(stderr, "%s has no Google depth map\n", photo.c_str());
    } else if (FILE* out = std::fopen(argv[2], "wb")) {
        saved = std::fwrite(google->depthMap.data, 1, google->depthMap.size, out) == google->depthMap.size;
        saved = std::fclose(out) == 0 && saved;
        if (!saved) std::fprintf(stderr, "cannot write %s\n", argv[2]);
    } else {
        std::perror(argv[2]);
    }
    google.reset();
    stereo::BufferManager::releaseAll();
    return saved ? 0 : 1;
}
