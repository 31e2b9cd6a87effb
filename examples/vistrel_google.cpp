// Reads the Google depth data of a photo (GFocus, GImage and GDepth properties), prints
// the record and saves the depth map.
//
//   example_vistrel_google PHOTO DEPTH_OUT
//
// PHOTO is a photo with Google depth-map properties, for example one that
// example_vistrel_capture made with the ENABLE_GDEPTH switch on. DEPTH_OUT receives the
// bytes of GDepth:Data (a PNG for such a photo); it is left empty when the photo has none.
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
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::unique_ptr<stereo::GoogleStereoInfo> google(vistrel.readGoogleStereoInfo(photo));
    if (google) {
        printf("%s\n", google->toString().c_str());  // focus, mime types, format, near, far
        // google->depthMap: the bytes of GDepth:Data (for example a PNG), decoded from base64;
        // google->clearImage: the bytes of GImage:Data. Both live in this thread's arena.
        fwrite(google->depthMap.data, 1, google->depthMap.size, out);
    }
    const bool found = google != nullptr;
    google.reset();
    stereo::BufferManager::releaseAll();

    if (std::fclose(out) != 0 || !found) {
        std::fprintf(stderr, "cannot read %s or write %s\n", photo.c_str(), argv[2]);
        return 1;
    }
    return 0;
}
