#include "util/Md5.h"

// The digest's own functions, not the crypto library's EVP interface: those work on the
// caller's context alone, while EVP looks its algorithms up in the library's state, which
// the crypto library frees from an exit handler when the process exits (other threads
// may then still be saving photos). They are kept, as deprecated, for such callers.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

namespace stereo {

Md5::Digest Md5::digest(const uint8_t* data, size_t size) {
    MD5_CTX context;
    MD5_Init(&context);
    if (size > 0) MD5_Update(&context, data, size);
    Digest digest{};
    MD5_Final(digest.data(), &context);
    return digest;
}

}  // namespace stereo
