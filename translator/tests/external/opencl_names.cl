// The independent oracle of the OpenCL names in ostrel's output: one call of every OpenCL
// 1.2 built-in that a translated module may declare (the pass-through built-ins, what the
// built-in lowering turns RenderScript built-ins into, and the work-item query), written
// by type in OpenCL C. clang-14 mangles them; the names it emits, after the normalisations
// of check_opencl_names.py, are the names an output may declare.
#pragma OPENCL EXTENSION cl_khr_fp64 : enable

#define FLOATS(f) (void)f(f1); (void)f(f2); (void)f(f3); (void)f(f4);
#define FLOATS2(f) (void)f(f1, f1); (void)f(f2, f2); (void)f(f3, f3); (void)f(f4, f4);
#define FLOATS3(f) (void)f(f1, f1, f1); (void)f(f2, f2, f2); (void)f(f3, f3, f3); (void)f(f4, f4, f4);
#define WITH_INTS(f) (void)f(f1, i1); (void)f(f2, i2); (void)f(f3, i3); (void)f(f4, i4);
// A function of every vector length of one element type.
#define ALL_LENGTHS(f, t, v) (void)f((t)v); (void)f((t##2)v); (void)f((t##3)v); (void)f((t##4)v);
#define MINMAX(t, lengths) (void)max((t)1, (t)2); (void)min((t)1, (t)2); \
  (void)max((t##2)1, (t##2)2); (void)min((t##2)1, (t##2)2); lengths(t)
#define MINMAX34(t) (void)max((t##3)1, (t##3)2); (void)min((t##3)1, (t##3)2); \
  (void)max((t##4)1, (t##4)2); (void)min((t##4)1, (t##4)2);
#define CLAMP(t, n) (void)clamp((t##n)1, (t##n)2, (t##n)3); (void)clamp((t##n)1, (t)2, (t)3);
#define CLAMPS(t) (void)clamp((t)1, (t)2, (t)3); CLAMP(t, 2) CLAMP(t, 3) CLAMP(t, 4)
#define CONVERT_FROM(to, n) \
  (void)convert_##to##n((char##n)1); (void)convert_##to##n((uchar##n)1); \
  (void)convert_##to##n((short##n)1); (void)convert_##to##n((ushort##n)1); \
  (void)convert_##to##n((int##n)1); (void)convert_##to##n((uint##n)1); \
  (void)convert_##to##n((long##n)1); (void)convert_##to##n((ulong##n)1); \
  (void)convert_##to##n((float##n)1); (void)convert_##to##n((double##n)1);
#define CONVERT(to) CONVERT_FROM(to, 2) CONVERT_FROM(to, 3) CONVERT_FROM(to, 4)
// Pointer-output math with the output in private, global and local memory.
#define POINTER_OUT(f, v, out, g, l) (void)f(v, &out); (void)f(v, g); (void)f(v, l);

kernel void pass_through(float f1, float2 f2, float3 f3, float4 f4, int i1, int2 i2, int3 i3,
                         int4 i4, uint u) {
  FLOATS(acos) FLOATS(acosh) FLOATS(acospi) FLOATS(asin) FLOATS(asinh) FLOATS(asinpi)
  FLOATS(atan) FLOATS(atanh) FLOATS(atanpi) FLOATS(cbrt) FLOATS(ceil) FLOATS(cos)
  FLOATS(cosh) FLOATS(cospi) FLOATS(degrees) FLOATS(erf) FLOATS(erfc) FLOATS(exp)
  FLOATS(exp10) FLOATS(exp2) FLOATS(expm1) FLOATS(fabs) FLOATS(fast_length)
  FLOATS(fast_normalize) FLOATS(floor) FLOATS(half_recip) FLOATS(half_rsqrt)
  FLOATS(half_sqrt) FLOATS(ilogb) FLOATS(length) FLOATS(lgamma) FLOATS(log) FLOATS(log10)
  FLOATS(log1p) FLOATS(log2) FLOATS(logb) FLOATS(native_cos) FLOATS(native_exp)
  FLOATS(native_exp10) FLOATS(native_exp2) FLOATS(native_log) FLOATS(native_log10)
  FLOATS(native_log2) FLOATS(native_recip) FLOATS(native_rsqrt) FLOATS(native_sin)
  FLOATS(native_sqrt) FLOATS(native_tan) FLOATS(normalize) FLOATS(radians) FLOATS(rint)
  FLOATS(round) FLOATS(rsqrt) FLOATS(sign) FLOATS(sin) FLOATS(sinh) FLOATS(sinpi)
  FLOATS(sqrt) FLOATS(tan) FLOATS(tanh) FLOATS(tanpi) FLOATS(tgamma) FLOATS(trunc)
  FLOATS2(atan2) FLOATS2(atan2pi) FLOATS2(copysign) FLOATS2(distance) FLOATS2(dot)
  FLOATS2(fast_distance) FLOATS2(fdim) FLOATS2(fmod) FLOATS2(hypot) FLOATS2(native_divide)
  FLOATS2(native_powr) FLOATS2(nextafter) FLOATS2(pow) FLOATS2(powr) FLOATS2(remainder)
  FLOATS3(fma) FLOATS3(mad)
  FLOATS2(fmax) FLOATS2(fmin) (void)fmax(f2, f1); (void)fmax(f3, f1); (void)fmax(f4, f1);
  (void)fmin(f2, f1); (void)fmin(f3, f1); (void)fmin(f4, f1);
  FLOATS3(mix) (void)mix(f2, f2, f1); (void)mix(f3, f3, f1); (void)mix(f4, f4, f1);
  FLOATS2(step) (void)step(f1, f2); (void)step(f1, f3); (void)step(f1, f4);
  (void)step(f2, f1); (void)step(f3, f1); (void)step(f4, f1);
  WITH_INTS(ldexp) (void)ldexp(f2, i1); (void)ldexp(f3, i1); (void)ldexp(f4, i1);
  WITH_INTS(pown) WITH_INTS(rootn)
  (void)cross(f3, f3); (void)cross(f4, f4);
  (void)nan(u);
  ALL_LENGTHS(abs, char, 1) ALL_LENGTHS(abs, int, 1) ALL_LENGTHS(abs, short, 1)
  ALL_LENGTHS(clz, char, 1) ALL_LENGTHS(clz, uchar, 1) ALL_LENGTHS(clz, int, 1)
  ALL_LENGTHS(clz, uint, 1) ALL_LENGTHS(clz, short, 1) ALL_LENGTHS(clz, ushort, 1)
  MINMAX(char, MINMAX34) MINMAX(uchar, MINMAX34) MINMAX(short, MINMAX34)
  MINMAX(ushort, MINMAX34) MINMAX(int, MINMAX34) MINMAX(uint, MINMAX34)
  MINMAX(float, MINMAX34) MINMAX(long, MINMAX34) MINMAX(ulong, MINMAX34)
  CLAMPS(char) CLAMPS(uchar) CLAMPS(short) CLAMPS(ushort) CLAMPS(int) CLAMPS(uint)
  CLAMPS(float) CLAMPS(long) CLAMPS(ulong)
  CONVERT(char) CONVERT(uchar) CONVERT(short) CONVERT(ushort) CONVERT(int) CONVERT(uint)
  CONVERT(long) CONVERT(ulong) CONVERT(float) CONVERT(double)
  (void)get_global_id(0);
}

kernel void lowered(global int* gi, local int* li, global uint* gu, local uint* lu,
                    global float* gf, local float* lf, global float2* gf2, local float2* lf2,
                    global float3* gf3, local float3* lf3, global float4* gf4,
                    local float4* lf4, global int2* gi2, local int2* li2, global int3* gi3,
                    local int3* li3, global int4* gi4, local int4* li4,
                    read_only image1d_t image1, read_only image2d_t image2, sampler_t s) {
#define ATOMICS(p) (void)atomic_add(p, 1); (void)atomic_sub(p, 1); (void)atomic_and(p, 1); \
  (void)atomic_or(p, 1); (void)atomic_xor(p, 1); (void)atomic_min(p, 1); (void)atomic_max(p, 1); \
  (void)atomic_inc(p); (void)atomic_dec(p); (void)atomic_cmpxchg(p, 1, 2);
  ATOMICS(gi) ATOMICS(li) ATOMICS(gu) ATOMICS(lu)
  float p1; float2 p2; float3 p3; float4 p4;
  int e1; int2 e2; int3 e3; int4 e4;
#define FLOAT_OUT(f) POINTER_OUT(f, 1.0f, p1, gf, lf) POINTER_OUT(f, (float2)1, p2, gf2, lf2) \
  POINTER_OUT(f, (float3)1, p3, gf3, lf3) POINTER_OUT(f, (float4)1, p4, gf4, lf4)
#define INT_OUT(f) POINTER_OUT(f, 1.0f, e1, gi, li) POINTER_OUT(f, (float2)1, e2, gi2, li2) \
  POINTER_OUT(f, (float3)1, e3, gi3, li3) POINTER_OUT(f, (float4)1, e4, gi4, li4)
  FLOAT_OUT(fract) FLOAT_OUT(modf) FLOAT_OUT(sincos) INT_OUT(frexp) INT_OUT(lgamma_r)
  (void)remquo(1.0f, 2.0f, &e1); (void)remquo(1.0f, 2.0f, gi); (void)remquo(1.0f, 2.0f, li);
  (void)remquo((float2)1, (float2)2, &e2); (void)remquo((float2)1, (float2)2, gi2);
  (void)remquo((float2)1, (float2)2, li2);
  (void)remquo((float3)1, (float3)2, &e3); (void)remquo((float3)1, (float3)2, gi3);
  (void)remquo((float3)1, (float3)2, li3);
  (void)remquo((float4)1, (float4)2, &e4); (void)remquo((float4)1, (float4)2, gi4);
  (void)remquo((float4)1, (float4)2, li4);
  (void)read_imagef(image1, s, 0.5f);
  (void)read_imagef(image2, s, (float2)0.5f);
}
