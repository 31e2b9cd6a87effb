// The YUV helper module: OpenCL C implementations of the RenderScript YUV getters and
// conversions, each a static function under the name the translator looks for.
//
// The allocation descriptor is the translator's own type (eight 32-bit fields, then the
// bytes), so that linking this module merges the two. The getters read field 2 (the height
// H in rows), field 4 (the row stride S in bytes, one byte per luma sample), field 5 (the
// format code) and the bytes D. The luma plane has n = S * H bytes; chroma follows it.

struct rs_allocation {
  uint elementSize, x, y, z, stride, format, reserved6, reserved7;
  uchar data[];
};

// Chroma interleaved, V first, in one plane after the luma plane (NV21).
#define FORMAT_NV21 17

// The weights of U and V in the RGBA conversion: (0, -0.392, 2.02, 0) and
// (1.603, -0.815, 0, 0), over 255.
static __constant float4 yuv_U_values_ostrel = (float4)(0.0f, -0.0015372549f, 0.00792156905f, 0.0f);
static __constant float4 yuv_V_values_ostrel = (float4)(0.00628627511f, -0.00319607859f, 0.0f, 0.0f);

#define GETTER(plane) \
  static uchar rsGetElementAtYuv_uchar_##plane(__global struct rs_allocation* a, uint x, uint y)
GETTER(Y) __asm__("_ZL25rsGetElementAtYuv_uchar_Y13rs_allocationjj");
GETTER(U) __asm__("_ZL25rsGetElementAtYuv_uchar_U13rs_allocationjj");
GETTER(V) __asm__("_ZL25rsGetElementAtYuv_uchar_V13rs_allocationjj");
static float4 rsYuvToRGBA_float4(uchar y, uchar u, uchar v) __asm__("_ZL18rsYuvToRGBA_float4hhh");
static uchar4 rsYuvToRGBA_uchar4(uchar y, uchar u, uchar v) __asm__("_ZL18rsYuvToRGBA_uchar4hhh");

GETTER(Y) { return a->data[y * a->stride + x]; }

// Offset of the chroma sample of (x, y) in the plane of V; U follows it by one byte (NV21)
// or by a quarter of the luma plane (two planes of S/2 bytes per row).
#define CHROMA(a, x, y, u)                                                              \
  {                                                                                     \
    const uint n = a->stride * a->y;                                                    \
    const uint cx = x >> 1, cy = y >> 1;                                                \
    if (a->format == FORMAT_NV21) return a->data[n + cy * a->stride + 2 * cx + u];       \
    return a->data[n + cy * (uint)((int)a->stride >> 1) + (u ? n >> 2 : 0) + cx];       \
  }
GETTER(U) CHROMA(a, x, y, 1)
GETTER(V) CHROMA(a, x, y, 0)

static float4 rsYuvToRGBA_float4(uchar y, uchar u, uchar v) {
  const float4 luma = (float4)(y * 0.00392156886f);
  const float4 cb = (float4)((float)(u - 128));
  const float4 cr = (float4)((float)(v - 128));
  return clamp(luma + cb * yuv_U_values_ostrel + cr * yuv_V_values_ostrel, 0.0f, 1.0f);
}

static uchar4 rsYuvToRGBA_uchar4(uchar y, uchar u, uchar v) {
  const int luma = y - 16, cb = u - 128, cr = v - 128;
  const int c = 298 * luma + 128;
  const short r = (short)((c + 409 * cr) >> 8);
  const short g = (short)((c - 100 * cb - 208 * cr) >> 8);
  const short b = (short)((c + 516 * cb) >> 8);
  return convert_uchar4((short4)(clamp(r, (short)0, (short)255), clamp(g, (short)0, (short)255),
                                 clamp(b, (short)0, (short)255), (short)255));
}

// Calls every helper once.
__kernel void yuv_anchor(__global struct rs_allocation* a, __global uchar* bytes,
                         __global float4* colours, __global uchar4* pixels) {
  bytes[0] = rsGetElementAtYuv_uchar_Y(a, 0, 0);
  bytes[1] = rsGetElementAtYuv_uchar_U(a, 0, 0);
  bytes[2] = rsGetElementAtYuv_uchar_V(a, 0, 0);
  colours[0] = rsYuvToRGBA_float4(bytes[0], bytes[1], bytes[2]);
  pixels[0] = rsYuvToRGBA_uchar4(bytes[0], bytes[1], bytes[2]);
}
