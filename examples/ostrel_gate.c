/* A RenderScript compute script written in C, for ostrel's input: one kernel, root, that
 * samples the allocation gIn at its cell and packs the colour, its red scaled by gGain.
 * The types and built-ins are declared as RenderScript's headers declare them for 32-bit
 * ARM, so that clang-14 gives them RenderScript's names (rs_allocation, _Z5rsqrtf, ...).
 *
 *   clang-14 --target=armv7-none-linux-gnueabi -O0 -fno-discard-value-names \
 *       -S -emit-llvm ostrel_gate.c -o gate.ll
 *   cat gate.ll ostrel_gate_kernels.ll | llvm-as-14 -o script.bc
 */
typedef unsigned int uint32_t;
typedef float float2 __attribute__((ext_vector_type(2)));
typedef float float4 __attribute__((ext_vector_type(4)));
typedef unsigned char uchar4 __attribute__((ext_vector_type(4)));
typedef struct rs_allocation { const int* const p; } rs_allocation;
typedef struct rs_sampler { const int* const p; } rs_sampler;

#define OVERLOADABLE __attribute__((overloadable))
float2 OVERLOADABLE mad(float2 a, float2 b, float2 c);
float OVERLOADABLE rsqrt(float v);
float OVERLOADABLE sqrt(float v);
float OVERLOADABLE atan(float v);
float4 OVERLOADABLE rsSample(rs_allocation a, rs_sampler s, float2 location);
uchar4 OVERLOADABLE rsPackColorTo8888(float4 color);

rs_allocation gIn; /* sampled: becomes a 2D image and its sampler */
rs_sampler gSampler;
float gGain; /* plain data: travels in the global context */

/* A kernel that returns its output, one basic block (no branch) calling each of the six
 * built-ins. Its cell comes in x and y, found by their names. */
uchar4 root(uint32_t x, uint32_t y) {
    float2 uv = mad((float2){x, y}, (float2){1.0f / 64, 1.0f / 64}, (float2){0.5f / 64, 0.5f / 64});
    float4 c = rsSample(gIn, gSampler, uv);
    c.x = atan(sqrt(rsqrt(c.x + 1.0f))) * gGain;
    return rsPackColorTo8888(c);
}
