#include "util/Md5.h"

#include <cstring>

namespace stereo {

namespace {

uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One step of each of the four rounds: a = b + ((a + f(b, c, d) + word + sine) <<< shift).
template <class F>
void step(F f, uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t sine, int shift) {
    a = b + rotateLeft(a + f(b, c, d) + word + sine, shift);
}
uint32_t roundF(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
uint32_t roundG(uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); }
uint32_t roundH(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
uint32_t roundI(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

// Adds one 64-byte block to the state.
void addBlock(uint32_t state[4], const uint8_t* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    step(roundF, a, b, c, d, m[0], 0xd76aa478, 7);
    step(roundF, d, a, b, c, m[1], 0xe8c7b756, 12);
    step(roundF, c, d, a, b, m[2], 0x242070db, 17);
    step(roundF, b, c, d, a, m[3], 0xc1bdceee, 22);
    step(roundF, a, b, c, d, m[4], 0xf57c0faf, 7);
    step(roundF, d, a, b, c, m[5], 0x4787c62a, 12);
    step(roundF, c, d, a, b, m[6], 0xa8304613, 17);
    step(roundF, b, c, d, a, m[7], 0xfd469501, 22);
    step(roundF, a, b, c, d, m[8], 0x698098d8, 7);
    step(roundF, d, a, b, c, m[9], 0x8b44f7af, 12);
    step(roundF, c, d, a, b, m[10], 0xffff5bb1, 17);
    step(roundF, b, c, d, a, m[11], 0x895cd7be, 22);
    step(roundF, a, b, c, d, m[12], 0x6b901122, 7);
    step(roundF, d, a, b, c, m[13], 0xfd987193, 12);
    step(roundF, c, d, a, b, m[14], 0xa679438e, 17);
    step(roundF, b, c, d, a, m[15], 0x49b40821, 22);

    step(roundG, a, b, c, d, m[1], 0xf61e2562, 5);
    step(roundG, d, a, b, c, m[6], 0xc040b340, 9);
    step(roundG, c, d, a, b, m[11], 0x265e5a51, 14);
    step(roundG, b, c, d, a, m[0], 0xe9b6c7aa, 20);
    step(roundG, a, b, c, d, m[5], 0xd62f105d, 5);
    step(roundG, d, a, b, c, m[10], 0x02441453, 9);
    step(roundG, c, d, a, b, m[15], 0xd8a1e681, 14);
    step(roundG, b, c, d, a, m[4], 0xe7d3fbc8, 20);
    step(roundG, a, b, c, d, m[9], 0x21e1cde6, 5);
    step(roundG, d, a, b, c, m[14], 0xc33707d6, 9);
    step(roundG, c, d, a, b, m[3], 0xf4d50d87, 14);
    step(roundG, b, c, d, a, m[8], 0x455a14ed, 20);
    step(roundG, a, b, c, d, m[13], 0xa9e3e905, 5);
    step(roundG, d, a, b, c, m[2], 0xfcefa3f8, 9);
    step(roundG, c, d, a, b, m[7], 0x676f02d9, 14);
    step(roundG, b, c, d, a, m[12], 0x8d2a4c8a, 20);

    step(roundH, a, b, c, d, m[5], 0xfffa3942, 4);
    step(roundH, d, a, b, c, m[8], 0x8771f681, 11);
    step(roundH, c, d, a, b, m[11], 0x6d9d6122, 16);
    step(roundH, b, c, d, a, m[14], 0xfde5380c, 23);
    step(roundH, a, b, c, d, m[1], 0xa4beea44, 4);
    step(roundH, d, a, b, c, m[4], 0x4bdecfa9, 11);
    step(roundH, c, d, a, b, m[7], 0xf6bb4b60, 16);
    step(roundH, b, c, d, a, m[10], 0xbebfbc70, 23);
    step(roundH, a, b, c, d, m[13], 0x289b7ec6, 4);
    step(roundH, d, a, b, c, m[0], 0xeaa127fa, 11);
    step(roundH, c, d, a, b, m[3], 0xd4ef3085, 16);
    step(roundH, b, c, d, a, m[6], 0x04881d05, 23);
    step(roundH, a, b, c, d, m[9], 0xd9d4d039, 4);
    step(roundH, d, a, b, c, m[12], 0xe6db99e5, 11);
    step(roundH, c, d, a, b, m[15], 0x1fa27cf8, 16);
    step(roundH, b, c, d, a, m[2], 0xc4ac5665, 23);

    step(roundI, a, b, c, d, m[0], 0xf4292244, 6);
    step(roundI, d, a, b, c, m[7], 0x432aff97, 10);
    step(roundI, c, d, a, b, m[14], 0xab9423a7, 15);
    step(roundI, b, c, d, a, m[5], 0xfc93a039, 21);
    step(roundI, a, b, c, d, m[12], 0x655b59c3, 6);
    step(roundI, d, a, b, c, m[3], 0x8f0ccc92, 10);
    step(roundI, c, d, a, b, m[10], 0xffeff47d, 15);
    step(roundI, b, c, d, a, m[1], 0x85845dd1, 21);
    step(roundI, a, b, c, d, m[8], 0x6fa87e4f, 6);
    step(roundI, d, a, b, c, m[15], 0xfe2ce6e0, 10);
    step(roundI, c, d, a, b, m[6], 0xa3014314, 15);
    step(roundI, b, c, d, a, m[13], 0x4e0811a1, 21);
    step(roundI, a, b, c, d, m[4], 0xf7537e82, 6);
    step(roundI, d, a, b, c, m[11], 0xbd3af235, 10);
    step(roundI, c, d, a, b, m[2], 0x2ad7d2bb, 15);
    step(roundI, b, c, d, a, m[9], 0xeb86d391, 21);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

Md5::Digest Md5::digest(const uint8_t* data, size_t size) {
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    size_t done = 0;
    for (; size - done >= 64; done += 64) addBlock(state, data + done);
    // The rest, a 1 bit, zeros and the length in bits (little-endian) fill one or two
    // last blocks.
    uint8_t tail[128] = {};
    const size_t rest = size - done;
    if (rest > 0) memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    const size_t tailSize = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t at = 0; at < tailSize; at += 64) addBlock(state, tail + at);
    Digest out;
    for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return out;
}

}  // namespace stereo
