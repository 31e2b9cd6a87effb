// Ring buffers, filters, and vector, quaternion and complex helpers.
#include <cmath>
#include <cstring>

#include "fpmath.h"
#include "heading.h"
#include "velmormag.h"

using namespace velmor;

// Storage is channels × length floats per buffer: 9 for 3 × 3, 6 for 3 × 2 and 3 for 3 × 1,
// matching CreateDataBuffer.
float bfMagRawData[9], bfMagLPFData[9], bfMagMedData[6], bfMagMeanData[9];
float bfAccRawData[9], bfAccLPFData[9], bfAccMedData[6], bfAccMeanData[9];
float bfWRawData[6], bfWFilterData[3];
DataBuffer bfMagRaw, bfMagLPF, bfMagMed, bfMagMean;
DataBuffer bfAccRaw, bfAccLPF, bfAccMed, bfAccMean;
DataBuffer bfWRaw, bfWFilter;

namespace {

// Scratch of the filters: one sample, or a gathered window of samples.
constexpr int kScratch = 64;

// Samples held by a buffer, as the median and mean filters count them.
int WindowSamples(const DataBuffer* in, int window) {
    // A full buffer always holds the whole window; otherwise only head + 1 samples exist, so a
    // length-3 buffer after two puts yields 2 for a window of 3.
    if (in->full == 1) return window;
    return window < in->head + 1 ? window : in->head + 1;
}

// Gathers the n newest samples per channel: values[c * n + age].
bool Gather(const DataBuffer* in, int n, float* values) {
    // Refuses an empty window or more values than the 64-float scratch holds, so medFilter and
    // meanFilter never reach mean or the median with n of 0.
    if (n <= 0 || n * in->channels > kScratch) return false;
    float sample[kScratch];
    for (int age = 0; age < n; ++age) {
        bfGet(in, sample, age);
        for (int c = 0; c < in->channels; ++c) values[c * n + age] = sample[c];
    }
    return true;
}

}  // namespace

extern "C" {

// The caller's storage must hold channels × length floats; it is laid out channel by channel,
// data[c * length + slot].
void bfNew(DataBuffer* buffer, float* storage, int channels, int length) {
    buffer->data = storage;
    buffer->channels = channels;
    buffer->length = length;
    bfClear(buffer);
}

void bfPut(DataBuffer* buffer, const float* sample) {
    // head starts at -1, so the first put lands in slot 0; on wrapping, full is set for good and
    // head returns to 0, e.g. the fourth put into a length-3 buffer overwrites slot 0.
    buffer->head = buffer->head + 1;
    if (buffer->head == buffer->length) {
        buffer->full = 1;
        buffer->head = 0;
    }
    buffer->count = buffer->full == 1 ? buffer->length : buffer->head + 1;
    for (int c = 0; c < buffer->channels; ++c)
        buffer->data[c * buffer->length + buffer->head] = sample[c];
}

// age 0 is the newest sample and age 1 the one before; slot wraps backwards only once the buffer
// is full.
int bfGet(const DataBuffer* buffer, float* out, int age) {
    int slot = buffer->head - age;
    // An age beyond the length or a slot not yet written yields zeros and returns 1, so callers
    // reading early get a zero vector rather than stale data.
    if (age >= buffer->length || (slot < 0 && buffer->full != 1)) {
        for (int c = 0; c < buffer->channels; ++c) out[c] = 0.0f;
        return 1;
    }
    if (slot < 0) slot += buffer->length;
    for (int c = 0; c < buffer->channels; ++c) out[c] = buffer->data[c * buffer->length + slot];
    return 0;
}

// Leaves the stored values in place; only the positions reset, so later reads see nothing until
// new puts.
void bfClear(DataBuffer* buffer) {
    buffer->full = 0;
    buffer->head = -1;
    buffer->count = 0;
}

// Must run before any put or filter; each buffer's capacity here bounds the window its filter may
// use.
void CreateDataBuffer(void) {
    bfNew(&bfMagRaw, bfMagRawData, 3, 3);
    bfNew(&bfMagLPF, bfMagLPFData, 3, 3);
    bfNew(&bfMagMed, bfMagMedData, 3, 2);
    bfNew(&bfMagMean, bfMagMeanData, 3, 3);
    bfNew(&bfAccRaw, bfAccRawData, 3, 3);
    bfNew(&bfAccLPF, bfAccLPFData, 3, 3);
    bfNew(&bfAccMed, bfAccMedData, 3, 2);
    bfNew(&bfAccMean, bfAccMeanData, 3, 3);
    bfNew(&bfWRaw, bfWRawData, 3, 2);
    bfNew(&bfWFilter, bfWFilterData, 3, 1);
}

void ClearDataBuffer(void) {
    DataBuffer* const all[] = {&bfMagRaw, &bfMagLPF, &bfMagMed, &bfMagMean, &bfAccRaw,
                               &bfAccLPF, &bfAccMed, &bfAccMean, &bfWRaw,   &bfWFilter};
    for (DataBuffer* b : all) bfClear(b);
}

int LPF(const DataBuffer* in, DataBuffer* out, const float* b, const float* a, int nb, int na) {
    // The input must hold nb samples and the output na - 1 past outputs; otherwise 1 is returned
    // and nothing is put.
    if (in->length < nb || out->length < na - 1) return 1;
    const int channels = in->channels;
    if (channels > kScratch || out->channels > kScratch) return 1;
    float sample[kScratch];
    // Output channels beyond the input's are zeroed before the pass-through read.
    for (int c = in->channels; c < out->channels; ++c) sample[c] = 0.0f;
    // Until the histories fill, the newest input is copied through, so the recursion starts from
    // real values instead of zeros.
    if (in->count < nb || out->count < na - 1) {
        // Not enough history yet: pass the newest input through.
        bfGet(in, sample, 0);
        bfPut(out, sample);
        return 0;
    }
    float forward[kScratch];
    float feedback[kScratch];
    for (int c = 0; c < channels; ++c) forward[c] = feedback[c] = 0.0f;
    for (int i = 0; i < nb; ++i) {
        bfGet(in, sample, i);
        for (int c = 0; c < channels; ++c) forward[c] += b[i] * sample[c];
    }
    // The new output is not yet put, so output age j - 1 is y[n - j]; the result is y = (Σ
    // b[i]·x[n - i] - Σ a[j]·y[n - j]) / a[0].
    for (int j = 1; j < na; ++j) {
        bfGet(out, sample, j - 1);
        for (int c = 0; c < channels; ++c) feedback[c] += a[j] * sample[c];
    }
    for (int c = 0; c < channels; ++c) sample[c] = (forward[c] - feedback[c]) / a[0];
    bfPut(out, sample);
    return 0;
}

int medFilter(const DataBuffer* in, DataBuffer* out, int window) {
    // Returns 1 and puts nothing when channel counts differ or the window exceeds the input's
    // length.
    if (in->channels != out->channels || in->length < window) return 1;
    const int n = WindowSamples(in, window);
    float values[kScratch];
    if (!Gather(in, n, values)) return 1;
    float y[kScratch];
    for (int c = 0; c < in->channels; ++c) {
        float* v = sort(values + c * n, n);
        // Odd counts take the middle value; even counts average the two middle values, e.g. 2
        // samples give their mean.
        y[c] = (n % 2 == 1) ? v[n / 2] : (v[n / 2] + v[n / 2 - 1]) * 0.5f;
    }
    bfPut(out, y);
    return 0;
}

int meanFilter(const DataBuffer* in, DataBuffer* out, int window) {
    if (in->channels != out->channels || in->length < window) return 1;
    const int n = WindowSamples(in, window);
    float values[kScratch];
    if (!Gather(in, n, values)) return 1;
    float y[kScratch];
    for (int c = 0; c < in->channels; ++c) y[c] = mean(values + c * n, n);
    bfPut(out, y);
    return 0;
}

// Sorts in place and returns the same pointer.
float* sort(float* values, int n) {
    BubbleSort(values, n);
    return values;
}

float mean(const float* values, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += values[i];
    return sum / static_cast<float>(n);
}

float dot(const float* u, const float* v, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += u[i] * v[i];
    return sum;
}

void cross(const float u[3], const float v[3], float out[3]) {
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

float norm2(const float* v, int n) { return Sqrt(dot(v, v, n)); }

// Near-zero input leaves out unchanged, so callers pre-fill out with the value they want in that
// case.
void vecNormalize(const float* in, float* out, int n) {
    const float r = norm2(in, n);
    if (r < 1e-10f) return;
    for (int i = 0; i < n; ++i) out[i] = in[i] / r;
}

// Dividing by a negated norm when the scalar part is negative makes out[0] non-negative; q and -q
// are the same rotation.
void quatNormalize(const float in[4], float out[4]) {
    float r = norm2(in, 4);
    if (r < 1e-10f) return;
    if (in[0] < 0.0f) r = -r;
    for (int i = 0; i < 4; ++i) out[i] = in[i] / r;
}

void quatConj(const float in[4], float out[4]) {
    out[0] = in[0];
    out[1] = -in[1];
    out[2] = -in[2];
    out[3] = -in[3];
}

// Hamilton product p ⊗ q with the scalar part first.
void quatMultiply(const float p[4], const float q[4], float out[4]) {
    out[0] = p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3];
    out[1] = p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2];
    out[2] = p[0] * q[2] + p[2] * q[0] + p[3] * q[1] - p[1] * q[3];
    out[3] = p[0] * q[3] + p[3] * q[0] + p[1] * q[2] - p[2] * q[1];
}

void dcm2Quat(const float m[9], float q[4]) {
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[3], m11 = m[4], m12 = m[5];
    const float m20 = m[6], m21 = m[7], m22 = m[8];
    // The branch is chosen by the trace, then by the largest diagonal, so each square root's
    // argument stays well above zero for a rotation matrix.
    const float t = m00 + m11 + m22;
    float work[4];
    if (t > 0.0f) {
        const float s = static_cast<float>(0.5 * std::sqrt(static_cast<double>(t + 1.0f)));
        const float k = 0.25f / s;
        work[0] = s;
        work[1] = k * (m12 - m21);
        work[2] = k * (m20 - m02);
        work[3] = k * (m01 - m10);
    } else if (m11 > m00 && m11 > m22) {
        const float r = Sqrt(m11 - m00 - m22 + 1.0f);
        // A zero root gives k = 0 instead of a division by zero.
        const float k = r == 0.0f ? 0.0f : 0.5f / r;
        work[0] = k * (m20 - m02);
        work[1] = k * (m01 + m10);
        work[2] = 0.5f * r;
        work[3] = k * (m12 + m21);
    } else if (m22 > m00) {
        const float r = Sqrt(m22 - m00 - m11 + 1.0f);
        const float k = r == 0.0f ? 0.0f : 0.5f / r;
        work[0] = k * (m01 - m10);
        work[1] = k * (m20 + m02);
        work[2] = k * (m12 + m21);
        work[3] = 0.5f * r;
    } else {
        const float r = Sqrt(m00 - m11 - m22 + 1.0f);
        const float k = r == 0.0f ? 0.0f : 0.5f / r;
        work[0] = k * (m12 - m21);
        work[1] = 0.5f * r;
        work[2] = k * (m01 + m10);
        work[3] = k * (m20 + m02);
    }
    // A near-zero result leaves q unchanged, so CalcVelmorGyro pre-fills it with the identity.
    vecNormalize(work, q, 4);
}

float ComplexAbs(const float z[2]) { return Sqrt(z[1] * z[1] + z[0] * z[0]); }

void ComplexConj(const float z[2], float out[2]) {
    out[0] = z[0];
    out[1] = -z[1];
}

// 1 / z as conj(z) / |z|².
void ComplexInv(const float z[2], float out[2]) {
    const float d = z[1] * z[1] + z[0] * z[0];
    const float re = z[0] / d;
    const float im = -z[1] / d;
    out[0] = re;
    out[1] = im;
}

void ComplexAdd(const float z[2], const float w[2], float out[2]) {
    const float re = z[0] + w[0];
    const float im = z[1] + w[1];
    out[0] = re;
    out[1] = im;
}

void ComplexSub(const float z[2], const float w[2], float out[2]) {
    const float re = z[0] - w[0];
    const float im = z[1] - w[1];
    out[0] = re;
    out[1] = im;
}

void ComplexMultiply(const float z[2], const float w[2], float out[2]) {
    out[0] = z[0] * w[0] - z[1] * w[1];
    out[1] = z[1] * w[0] + z[0] * w[1];
}

void ComplexMultiplyReal(const float z[2], float k, float out[2]) {
    out[0] = k * z[0];
    out[1] = k * z[1];
}

// z · conj(w) / |w|².
void ComplexDivide(const float z[2], const float w[2], float out[2]) {
    const float d = w[1] * w[1] + w[0] * w[0];
    out[0] = (w[1] * z[1] + w[0] * z[0]) / d;
    out[1] = (z[1] * w[0] - z[0] * w[1]) / d;
}

// Integer power zⁿ by repeated multiplication; n of 1 or less returns z itself.
void ComplexExp(const float z[2], int n, float out[2]) {
    out[0] = z[0];
    out[1] = z[1];
    for (int i = 1; i < n; ++i) {
        float t[2];
        ComplexMultiply(z, out, t);
        out[0] = t[0];
        out[1] = t[1];
    }
}

}  // extern "C"
