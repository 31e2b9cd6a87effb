// The matrix helper module: OpenCL C implementations of the RenderScript matrix built-ins,
// one static function per operation and address-space combination that a call can use.
//
// matrix_names.h (generated) lists every helper as FORM(spaces..., "name"). Below, each
// FORM becomes one operation written once: HELPER(return type, function, parameters,
// anchor arguments, name, body). The list is expanded three times: declarations under the
// helpers' names (so the helpers can call one another in any order), definitions, and the
// calls of the anchor kernel, which keeps every helper in the module until the translator
// links it.
//
// A matrix is column-major: element (column c, row r) of an NxN matrix is m[c * N + r].

#pragma OPENCL EXTENSION cl_khr_fp64 : enable

typedef struct rs_matrix2x2_internal { float m[4]; } rs_matrix2x2_internal;
typedef struct rs_matrix3x3_internal { float m[9]; } rs_matrix3x3_internal;
typedef struct rs_matrix4x4_internal { float m[16]; } rs_matrix4x4_internal;

#define MATRIX(N) rs_matrix##N##x##N##_internal
#define SPACE(a) SPACE_##a
#define SPACE_0 __private
#define SPACE_1 __global
#define SPACE_2 __constant
#define SPACE_3 __local
#define OVERLOADED __attribute__((overloadable))
#define EXPAND(...) __VA_ARGS__

// The anchor's argument for a matrix pointer of size N in space a, and for a float pointer.
#define ARG(N, a) ARG_##a(N)
#define ARG_0(N) (&p##N)
#define ARG_1(N) g##N
#define ARG_2(N) c##N
#define ARG_3(N) l##N
#define FLOATS(a) FLOATS_##a
#define FLOATS_0 pf
#define FLOATS_1 gf
#define FLOATS_2 cf
#define FLOATS_3 lf

// --- the operations, each written once ------------------------------------------------

#define GET(N, a, L)                                                                     \
  HELPER(float, rsMatrixGet, (const SPACE(a) MATRIX(N) * m, uint col, uint row),         \
         (ARG(N, a), 0, 0), L, { return m->m[col * N + row]; })

#define SET(N, a, L)                                                                     \
  HELPER(void, rsMatrixSet, (SPACE(a) MATRIX(N) * m, uint col, uint row, float v),       \
         (ARG(N, a), 0, 0, 0.0f), L, { m->m[col * N + row] = v; })

#define LOAD_IDENTITY(N, a, L)                                                           \
  HELPER(void, rsMatrixLoadIdentity, (SPACE(a) MATRIX(N) * m), (ARG(N, a)), L, {         \
    for (int c = 0; c < N; ++c)                                                          \
      for (int r = 0; r < N; ++r) m->m[c * N + r] = c == r ? 1.0f : 0.0f;                \
  })

#define TRANSPOSE(N, a, L)                                                               \
  HELPER(void, rsMatrixTranspose, (SPACE(a) MATRIX(N) * m), (ARG(N, a)), L, {            \
    for (int c = 0; c < N; ++c)                                                          \
      for (int r = c + 1; r < N; ++r) {                                                  \
        const float t = m->m[c * N + r];                                                 \
        m->m[c * N + r] = m->m[r * N + c];                                               \
        m->m[r * N + c] = t;                                                             \
      }                                                                                  \
  })

// The cofactors and the determinant d of m. Unless |d| < 0.000001 (in double precision),
// m becomes the inverse (the transposed cofactors over d), or its transpose, and true is
// returned; otherwise m is left as it is.
#define INVERT(function, transposed, a, L)                                               \
  HELPER(bool, function, (SPACE(a) MATRIX(4) * m), (ARG(4, a)), L, {                     \
    float cofactor[16];                                                                  \
    for (int i = 0; i < 4; ++i)                                                          \
      for (int j = 0; j < 4; ++j) {                                                      \
        float s[9];                                                                      \
        int k = 0;                                                                       \
        for (int c = 0; c < 4; ++c)                                                      \
          for (int r = 0; r < 4; ++r)                                                    \
            if (c != i && r != j) s[k++] = m->m[c * 4 + r];                              \
        const float minor = s[0] * (s[4] * s[8] - s[5] * s[7]) -                         \
                            s[1] * (s[3] * s[8] - s[5] * s[6]) +                         \
                            s[2] * (s[3] * s[7] - s[4] * s[6]);                          \
        cofactor[i * 4 + j] = ((i + j) & 1) ? -minor : minor;                            \
      }                                                                                  \
    float d = 0.0f;                                                                      \
    for (int i = 0; i < 4; ++i) d += m->m[i * 4] * cofactor[i * 4];                      \
    if ((double)fabs(d) < 0.000001) return false;                                        \
    for (int c = 0; c < 4; ++c)                                                          \
      for (int r = 0; r < 4; ++r)                                                        \
        m->m[c * 4 + r] = (transposed ? cofactor[c * 4 + r] : cofactor[r * 4 + c]) / d;  \
    return true;                                                                         \
  })

// A projection from the six planes of the view volume: the identity, then `entries`.
#define PROJECTION(function, a, L, entries)                                              \
  HELPER(void, function,                                                                 \
         (SPACE(a) MATRIX(4) * m, float left, float right, float bottom, float top,       \
          float near, float far),                                                        \
         (ARG(4, a), 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 2.0f), L, {                           \
           rsMatrixLoadIdentity(m);                                                      \
           EXPAND entries                                                                \
         })

#define LOAD_FRUSTUM(a, L)                                                               \
  PROJECTION(rsMatrixLoadFrustum, a, L, (                                                \
           m->m[0] = 2.0f * near / (right - left);                                       \
           m->m[5] = 2.0f * near / (top - bottom);                                       \
           m->m[8] = (right + left) / (right - left);                                    \
           m->m[9] = (top + bottom) / (top - bottom);                                    \
           m->m[10] = -(far + near) / (far - near);                                      \
           m->m[11] = -1.0f;                                                             \
           m->m[14] = -2.0f * far * near / (far - near);                                 \
           m->m[15] = 0.0f;                                                              \
         ))

#define LOAD_ORTHO(a, L)                                                                 \
  PROJECTION(rsMatrixLoadOrtho, a, L, (                                                  \
           m->m[0] = 2.0f / (right - left);                                              \
           m->m[5] = 2.0f / (top - bottom);                                              \
           m->m[10] = -2.0f / (far - near);                                              \
           m->m[12] = -(right + left) / (right - left);                                  \
           m->m[13] = -(top + bottom) / (top - bottom);                                  \
           m->m[14] = -(far + near) / (far - near);                                      \
         ))

#define LOAD_PERSPECTIVE(a, L)                                                           \
  HELPER(void, rsMatrixLoadPerspective,                                                  \
         (SPACE(a) MATRIX(4) * m, float fovy, float aspect, float near, float far),       \
         (ARG(4, a), 90.0f, 1.0f, 1.0f, 2.0f), L, {                                      \
           const float t = near * tan(fovy * 3.14159274f / 360.0f);                      \
           rsMatrixLoadFrustum(m, -t * aspect, t * aspect, -t, t, near, far);            \
         })

// Rotation by rot degrees about the axis (x, y, z), normalised unless its length is 1.
#define LOAD_ROTATE(a, L)                                                                \
  HELPER(void, rsMatrixLoadRotate,                                                       \
         (SPACE(a) MATRIX(4) * m, float rot, float x, float y, float z),                  \
         (ARG(4, a), 0.0f, 0.0f, 0.0f, 1.0f), L, {                                       \
           const float length = x * x + y * y + z * z;                                   \
           if (length != 1.0f) {                                                         \
             const float scale = 1.0f / sqrt(length);                                    \
             x *= scale;                                                                 \
             y *= scale;                                                                 \
             z *= scale;                                                                 \
           }                                                                             \
           const float c = cos(rot * 0.0174532924f);                                     \
           const float s = sin(rot * 0.0174532924f);                                     \
           const float t = 1.0f - c;                                                     \
           for (int k = 0; k < 16; ++k) m->m[k] = 0.0f;                                  \
           m->m[0] = x * x * t + c;                                                      \
           m->m[1] = x * y * t + z * s;                                                  \
           m->m[2] = x * z * t - y * s;                                                  \
           m->m[4] = x * y * t - z * s;                                                  \
           m->m[5] = y * y * t + c;                                                      \
           m->m[6] = y * z * t + x * s;                                                  \
           m->m[8] = x * z * t + y * s;                                                  \
           m->m[9] = y * z * t - x * s;                                                  \
           m->m[10] = z * z * t + c;                                                     \
           m->m[15] = 1.0f;                                                              \
         })

#define LOAD_SCALE(a, L)                                                                 \
  HELPER(void, rsMatrixLoadScale, (SPACE(a) MATRIX(4) * m, float x, float y, float z),    \
         (ARG(4, a), 1.0f, 1.0f, 1.0f), L, {                                             \
           rsMatrixLoadIdentity(m);                                                      \
           m->m[0] = x;                                                                  \
           m->m[5] = y;                                                                  \
           m->m[10] = z;                                                                 \
         })

#define LOAD_TRANSLATE(a, L)                                                             \
  HELPER(void, rsMatrixLoadTranslate,                                                    \
         (SPACE(a) MATRIX(4) * m, float x, float y, float z), (ARG(4, a), 0.0f, 0.0f, 0.0f), \
         L, {                                                                            \
           rsMatrixLoadIdentity(m);                                                      \
           m->m[12] = x;                                                                 \
           m->m[13] = y;                                                                 \
           m->m[14] = z;                                                                 \
         })

// m = m x the matrix that `load` builds from the parameters.
#define TIMES_LOADED(function, load, a, L, params, arguments, anchorArguments)            \
  HELPER(void, function, (SPACE(a) MATRIX(4) * m, EXPAND params), anchorArguments, L, {   \
    MATRIX(4) t;                                                                         \
    load(&t, EXPAND arguments);                                                          \
    rsMatrixLoadMultiply(m, m, &t);                                                      \
  })

#define LOAD_FLOATS(N, a, b, L)                                                          \
  HELPER(void, rsMatrixLoad, (SPACE(a) MATRIX(N) * m, const SPACE(b) float* v),           \
         (ARG(N, a), FLOATS(b)), L, {                                                    \
           for (int k = 0; k < N * N; ++k) m->m[k] = v[k];                               \
         })

// m's upper-left KxK block becomes s (N = K: a copy); the rest is the identity's.
#define LOAD_MATRIX(N, K, a, b, L)                                                       \
  HELPER(void, rsMatrixLoad, (SPACE(a) MATRIX(N) * m, const SPACE(b) MATRIX(K) * s),      \
         (ARG(N, a), ARG(K, b)), L, {                                                    \
           for (int c = 0; c < N; ++c)                                                   \
             for (int r = 0; r < N; ++r)                                                 \
               m->m[c * N + r] = c < K && r < K ? s->m[c * K + r] : c == r ? 1.0f : 0.0f; \
         })

// m = lhs x rhs, computed into a private matrix first, so that m may be lhs or rhs.
#define LOAD_MULTIPLY(N, a, b, c, L)                                                     \
  HELPER(void, rsMatrixLoadMultiply,                                                     \
         (SPACE(a) MATRIX(N) * m, const SPACE(b) MATRIX(N) * lhs,                         \
          const SPACE(c) MATRIX(N) * rhs),                                               \
         (ARG(N, a), ARG(N, b), ARG(N, c)), L, {                                         \
           MATRIX(N) t;                                                                  \
           for (uint col = 0; col < N; ++col)                                            \
             for (uint row = 0; row < N; ++row) {                                        \
               float sum = 0.0f;                                                         \
               for (uint k = 0; k < N; ++k)                                              \
                 sum += rsMatrixGet(rhs, col, k) * rsMatrixGet(lhs, k, row);             \
               rsMatrixSet(&t, col, row, sum);                                           \
             }                                                                           \
           for (int k = 0; k < N * N; ++k) m->m[k] = t.m[k];                             \
         })

#define MULTIPLY(N, a, b, L)                                                             \
  HELPER(void, rsMatrixMultiply, (SPACE(a) MATRIX(N) * m, const SPACE(b) MATRIX(N) * rhs),\
         (ARG(N, a), ARG(N, b)), L, { rsMatrixLoadMultiply(m, m, rhs); })

// Element r of the result is the sum over c of m[c * N + r] * in[c], where `in` is v
// extended to N elements as listed.
#define VECTOR_2(o) (float2)(o[0], o[1])
#define VECTOR_3(o) (float3)(o[0], o[1], o[2])
#define VECTOR_4(o) (float4)(o[0], o[1], o[2], o[3])
#define MULTIPLY_VECTOR(N, V, a, L, ...)                                                 \
  HELPER(float##N, rsMatrixMultiply, (const SPACE(a) MATRIX(N) * m, V v),                 \
         (ARG(N, a), (V)(0)), L, {                                                       \
           const float in[N] = {__VA_ARGS__};                                            \
           float out[N];                                                                 \
           for (int r = 0; r < N; ++r) {                                                 \
             out[r] = 0.0f;                                                              \
             for (int c = 0; c < N; ++c) out[r] += m->m[c * N + r] * in[c];              \
           }                                                                             \
           return VECTOR_##N(out);                                                       \
         })

// --- the forms of matrix_names.h --------------------------------------------------------

#define rsMatrixGet_M2_j_j(a, L) GET(2, a, L)
#define rsMatrixGet_M3_j_j(a, L) GET(3, a, L)
#define rsMatrixGet_M4_j_j(a, L) GET(4, a, L)
#define rsMatrixSet_M2_j_j_f(a, L) SET(2, a, L)
#define rsMatrixSet_M3_j_j_f(a, L) SET(3, a, L)
#define rsMatrixSet_M4_j_j_f(a, L) SET(4, a, L)
#define rsMatrixLoadIdentity_M2(a, L) LOAD_IDENTITY(2, a, L)
#define rsMatrixLoadIdentity_M3(a, L) LOAD_IDENTITY(3, a, L)
#define rsMatrixLoadIdentity_M4(a, L) LOAD_IDENTITY(4, a, L)
#define rsMatrixTranspose_M2(a, L) TRANSPOSE(2, a, L)
#define rsMatrixTranspose_M3(a, L) TRANSPOSE(3, a, L)
#define rsMatrixTranspose_M4(a, L) TRANSPOSE(4, a, L)
#define rsMatrixInverse_M4(a, L) INVERT(rsMatrixInverse, false, a, L)
#define rsMatrixInverseTranspose_M4(a, L) INVERT(rsMatrixInverseTranspose, true, a, L)
#define rsMatrixLoadFrustum_M4_f_f_f_f_f_f(a, L) LOAD_FRUSTUM(a, L)
#define rsMatrixLoadOrtho_M4_f_f_f_f_f_f(a, L) LOAD_ORTHO(a, L)
#define rsMatrixLoadPerspective_M4_f_f_f_f(a, L) LOAD_PERSPECTIVE(a, L)
#define rsMatrixLoadRotate_M4_f_f_f_f(a, L) LOAD_ROTATE(a, L)
#define rsMatrixLoadScale_M4_f_f_f(a, L) LOAD_SCALE(a, L)
#define rsMatrixLoadTranslate_M4_f_f_f(a, L) LOAD_TRANSLATE(a, L)
#define rsMatrixRotate_M4_f_f_f_f(a, L)                                                  \
  TIMES_LOADED(rsMatrixRotate, rsMatrixLoadRotate, a, L,                                 \
               (float rot, float x, float y, float z), (rot, x, y, z),                   \
               (ARG(4, a), 0.0f, 0.0f, 0.0f, 1.0f))
#define rsMatrixScale_M4_f_f_f(a, L)                                                     \
  TIMES_LOADED(rsMatrixScale, rsMatrixLoadScale, a, L, (float x, float y, float z),      \
               (x, y, z), (ARG(4, a), 1.0f, 1.0f, 1.0f))
#define rsMatrixTranslate_M4_f_f_f(a, L)                                                 \
  TIMES_LOADED(rsMatrixTranslate, rsMatrixLoadTranslate, a, L, (float x, float y, float z), \
               (x, y, z), (ARG(4, a), 0.0f, 0.0f, 0.0f))
#define rsMatrixLoad_M2_Pf(a, b, L) LOAD_FLOATS(2, a, b, L)
#define rsMatrixLoad_M3_Pf(a, b, L) LOAD_FLOATS(3, a, b, L)
#define rsMatrixLoad_M4_Pf(a, b, L) LOAD_FLOATS(4, a, b, L)
#define rsMatrixLoad_M2_M2(a, b, L) LOAD_MATRIX(2, 2, a, b, L)
#define rsMatrixLoad_M3_M3(a, b, L) LOAD_MATRIX(3, 3, a, b, L)
#define rsMatrixLoad_M4_M4(a, b, L) LOAD_MATRIX(4, 4, a, b, L)
#define rsMatrixLoad_M4_M2(a, b, L) LOAD_MATRIX(4, 2, a, b, L)
#define rsMatrixLoad_M4_M3(a, b, L) LOAD_MATRIX(4, 3, a, b, L)
#define rsMatrixLoadMultiply_M2_M2_M2(a, b, c, L) LOAD_MULTIPLY(2, a, b, c, L)
#define rsMatrixLoadMultiply_M3_M3_M3(a, b, c, L) LOAD_MULTIPLY(3, a, b, c, L)
#define rsMatrixLoadMultiply_M4_M4_M4(a, b, c, L) LOAD_MULTIPLY(4, a, b, c, L)
#define rsMatrixMultiply_M2_M2(a, b, L) MULTIPLY(2, a, b, L)
#define rsMatrixMultiply_M3_M3(a, b, L) MULTIPLY(3, a, b, L)
#define rsMatrixMultiply_M4_M4(a, b, L) MULTIPLY(4, a, b, L)
#define rsMatrixMultiply_M2_f2(a, L) MULTIPLY_VECTOR(2, float2, a, L, v.x, v.y)
#define rsMatrixMultiply_M3_f2(a, L) MULTIPLY_VECTOR(3, float2, a, L, v.x, v.y, 0.0f)
#define rsMatrixMultiply_M3_f3(a, L) MULTIPLY_VECTOR(3, float3, a, L, v.x, v.y, v.z)
#define rsMatrixMultiply_M4_f2(a, L) MULTIPLY_VECTOR(4, float2, a, L, v.x, v.y, 0.0f, 1.0f)
#define rsMatrixMultiply_M4_f3(a, L) MULTIPLY_VECTOR(4, float3, a, L, v.x, v.y, v.z, 1.0f)
#define rsMatrixMultiply_M4_f4(a, L) MULTIPLY_VECTOR(4, float4, a, L, v.x, v.y, v.z, v.w)
// The int4 forms carry a float3 in the bits of their vector.
#define rsMatrixMultiply_M3_i4(a, L)                                                     \
  MULTIPLY_VECTOR(3, int4, a, L, as_float4(v).x, as_float4(v).y, as_float4(v).z)
#define rsMatrixMultiply_M4_i4(a, L)                                                     \
  MULTIPLY_VECTOR(4, int4, a, L, as_float4(v).x, as_float4(v).y, as_float4(v).z, 1.0f)

// --- declarations, definitions, anchor ----------------------------------------------------

#define HELPER(type, function, parameters, arguments, name, ...) \
  static type OVERLOADED function parameters __asm__(name);
#include "matrix_names.h"
#undef HELPER

#define HELPER(type, function, parameters, arguments, name, ...) \
  static type OVERLOADED function parameters __VA_ARGS__
#include "matrix_names.h"
#undef HELPER

// Calls every helper once, with matrices and floats of each address space.
#define HELPER(type, function, parameters, arguments, name, ...) (void)function arguments;
__kernel void matrix_anchor(__global MATRIX(2) * g2, __global MATRIX(3) * g3,
                            __global MATRIX(4) * g4, __global float* gf,
                            __constant MATRIX(2) * c2, __constant MATRIX(3) * c3,
                            __constant MATRIX(4) * c4, __constant float* cf,
                            __local MATRIX(2) * l2, __local MATRIX(3) * l3,
                            __local MATRIX(4) * l4, __local float* lf) {
  MATRIX(2) p2;
  MATRIX(3) p3;
  MATRIX(4) p4;
  float pf[16];
#include "matrix_names.h"
}
#undef HELPER
