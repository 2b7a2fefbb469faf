// chunks.h -- what the entries that work over the strided core a chunk of
// matrices at a time share (least squares, solve.cpp; the polar
// decomposition and the nearest rotation, polar.cpp): a thread's work
// arrays in the routine's MaxDim layout described as stacks for
// decomposeStrided, and the run of a call's matrices over the library's
// threads, each thread with work arrays of its own. Not installed.
#ifndef VORNALT_CHUNKS_H
#define VORNALT_CHUNKS_H

#include "pool.h"
#include "strided.h"

#include "../lanes/stack_io.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace vornalt::internal {

// Work rows of singular values s[0..] as a stack of float64 vectors.
inline VectorStack workValues(double (*s)[MaxDim])
{
    VectorStack x;
    x.base = s;
    x.matrix = std::ptrdiff_t(sizeof(double) * MaxDim);
    x.step = std::ptrdiff_t(sizeof(double));
    x.type = Element::Real64;
    return x;
}

// The sub-stack of matrices k0.. of x, from column j0 on (a null base stays
// null).
inline MatrixStack from(const MatrixStack& x, std::ptrdiff_t k0, std::ptrdiff_t j0 = 0)
{
    MatrixStack y = x;
    if (x.base) y.base = stack_io::at(x.base, k0 * x.matrix + j0 * x.col);
    return y;
}

// The decomposition of a chunk of M-by-N matrices, k0..k0+here-1 of a, into
// work arrays, by the routine of `precision` on the calling thread: of A
// where M >= N, of A^H (read with conj, rows and columns exchanged) where
// M < N, so that the routine's m >= n; p = 0, nv = n. The caller names nu
// and the work arrays the outputs go to.
inline StridedCall chunkDecomposition(Precision precision, const MatrixStack& a, std::ptrdiff_t k0, int here,
                                      int M, int N)
{
    const bool flip = M < N;
    StridedCall d;
    d.precision = precision;
    d.count = here;
    d.m = flip ? N : M;
    d.n = flip ? M : N;
    d.p = 0;
    d.nv = d.n;
    d.a = from(a, k0);
    if (flip) {
        // A^H: element (i, j) is the conjugate of A's (j, i).
        std::swap(d.a.row, d.a.col);
        d.a.conj = !d.a.conj;
    }
    d.threads = 1;
    return d;
}

// A status of the decomposition of A^H (flip) as one of A: a NotFinite
// index row * MaxDim + column names A's element (column, row).
inline CSVDResult statusOfA(CSVDResult r, bool flip)
{
    if (r.status == CSVDStatus::NotFinite && flip) r.index = (r.index % MaxDim) * MaxDim + r.index / MaxDim;
    return r;
}

// Matrices 0..count-1 of a call on up to `threads` of the library's threads
// (threadsFor's meaning of 0 and 1; at least 64 matrices a thread, as in
// strided.cpp). Ranges are claimed in multiples of Chunk matrices, about
// eight a thread and at most 1024 matrices; on one thread the whole stack
// is one range. Each range runs Chunk matrices at a time: chunk(k0, here,
// work) for matrices k0..k0+here-1 (here <= Chunk), returning how many of
// them failed. work is the thread's Work, on the heap, made on its first
// range and kept for the next (on the stack it would make these entries
// need more of the calling thread's stack than the decomposition does).
// Each thread runs under the library's floating-point environment
// (parallelChunks). Returns the failures of all chunks.
template <class Work, int Chunk, class F>
std::ptrdiff_t runInChunks(int threads, std::ptrdiff_t count, F chunk)
{
    constexpr std::ptrdiff_t matricesPerThread = 64;
    constexpr std::ptrdiff_t largestClaim = 1024;
    const int used = threadsFor(threads, count, matricesPerThread);
    std::ptrdiff_t grain = count / (std::ptrdiff_t(used) * 8);
    grain = std::clamp<std::ptrdiff_t>(grain - grain % Chunk, Chunk, largestClaim);
    std::atomic<std::ptrdiff_t> failed{0};
    auto body = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        thread_local const std::unique_ptr<Work> work(new Work);
        std::ptrdiff_t f = 0;
        for (std::ptrdiff_t k0 = begin; k0 < end; k0 += Chunk)
            f += chunk(k0, int(std::min<std::ptrdiff_t>(Chunk, end - k0)), *work);
        if (f) failed.fetch_add(f, std::memory_order_relaxed);
    };
    parallelChunks(used, count, used <= 1 ? count : grain, body);
    return failed.load();
}

}  // namespace vornalt::internal

#endif
