// csvd_helper.cpp -- the C++ library's outputs for matrices read from
// standard input, for the Python tests to compare with the module's bit for
// bit. Little-endian binary, every matrix a 5-by-5 block of complex128 in
// row order:
//
//   csvd_helper svd     in:  int32 count, m, n, p, nu, nv; count blocks a
//                       out: per matrix int32 status, index; float32 s[5];
//                            blocks a (after the call), u, v
//   csvd_helper zsvd    as svd, with ZSVDX and float64 s[5]
//   csvd_helper lstsq   in:  int32 count, m, n, nrhs; per matrix blocks A, B
//                       out: per matrix int32 rank; float32 s[5]; block x
//   csvd_helper zlstsq  in:  int32 count, m, n, nrhs; float64 rcond; per
//                            matrix blocks A, B
//                       out: per matrix int32 rank; float64 s[5]; block x
//
// svd and zsvd call CSVDX and ZSVDX on each matrix alone; lstsq calls the
// least-squares example's leastSquares, and zlstsq the same method on
// ZSVDX with the cut rcond (singular values at or below rcond * s[0] are
// zero). Outputs not written by the call are zero.
#include "least_squares.h"

#include <vornalt/csvd.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using Block = dcomplex[MaxDim][MaxDim];

bool readAll(void* data, std::size_t size) { return std::fread(data, 1, size, stdin) == size; }
bool writeAll(const void* data, std::size_t size) { return std::fwrite(data, 1, size, stdout) == size; }

// CSVDX (float s) or ZSVDX (double s) on each matrix read.
template <class Real>
int svd()
{
    std::int32_t h[6];
    if (!readAll(h, sizeof h) || h[0] < 0) return 2;
    for (std::int32_t k = 0; k < h[0]; ++k) {
        Block a, u{}, v{};
        Real s[MaxDim]{};
        if (!readAll(a, sizeof a)) return 2;
        CSVDResult r;
        if constexpr (sizeof(Real) == sizeof(float))
            r = CSVDX(a, h[1], h[2], h[3], h[4], h[5], s, u, v);
        else
            r = vornalt::ZSVDX(a, h[1], h[2], h[3], h[4], h[5], s, u, v);
        const std::int32_t status[2] = {static_cast<std::int32_t>(r.status), r.index};
        if (!writeAll(status, sizeof status) || !writeAll(s, sizeof s) || !writeAll(a, sizeof a) ||
            !writeAll(u, sizeof u) || !writeAll(v, sizeof v))
            return 3;
    }
    return 0;
}

int lstsq()
{
    std::int32_t h[4];
    if (!readAll(h, sizeof h) || h[0] < 0) return 2;
    for (std::int32_t k = 0; k < h[0]; ++k) {
        Block a, b, x{};
        float s[MaxDim]{};
        if (!readAll(a, sizeof a) || !readAll(b, sizeof b)) return 2;
        const std::int32_t rank = leastSquares(a, h[1], h[2], b, h[3], x, s);
        if (!writeAll(&rank, sizeof rank) || !writeAll(s, sizeof s) || !writeAll(x, sizeof x)) return 3;
    }
    return 0;
}

// leastSquares (examples/least_squares.cpp) on ZSVDX: A and B side by
// side, (U^H B)[0..n-1] from the extra columns, x = V S^+ (U^H B) over the
// values above rcond * s[0], each sum in increasing k. -1 as there.
std::int32_t leastSquaresDouble(const Block& A, int m, int n, const Block& B, int nrhs, double rcond, Block& x,
                                double s[])
{
    if (m < 1 || m > MaxDim || n < 1 || n > m || nrhs < 0 || nrhs > MaxDim - n) return -1;
    Block a, v;
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) a[i][j] = A[i][j];
        for (int j = 0; j < nrhs; ++j) a[i][n + j] = B[i][j];
    }
    if (vornalt::ZSVDX(a, m, n, nrhs, 0, n, s, nullptr, v).status != CSVDStatus::Success) return -1;
    int rank = 0;
    while (rank < n && s[rank] > rcond * s[0]) ++rank;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < nrhs; ++j) {
            dcomplex sum{0.0, 0.0};
            for (int k = 0; k < rank; ++k) sum = sum + v[i][k] * (a[k][n + j] / s[k]);
            x[i][j] = sum;
        }
    return rank;
}

int zlstsq()
{
    std::int32_t h[4];
    double rcond;
    if (!readAll(h, sizeof h) || !readAll(&rcond, sizeof rcond) || h[0] < 0) return 2;
    for (std::int32_t k = 0; k < h[0]; ++k) {
        Block a, b, x{};
        double s[MaxDim]{};
        if (!readAll(a, sizeof a) || !readAll(b, sizeof b)) return 2;
        const std::int32_t rank = leastSquaresDouble(a, h[1], h[2], b, h[3], rcond, x, s);
        if (!writeAll(&rank, sizeof rank) || !writeAll(s, sizeof s) || !writeAll(x, sizeof x)) return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "svd") == 0) return svd<float>();
    if (argc == 2 && std::strcmp(argv[1], "zsvd") == 0) return svd<double>();
    if (argc == 2 && std::strcmp(argv[1], "lstsq") == 0) return lstsq();
    if (argc == 2 && std::strcmp(argv[1], "zlstsq") == 0) return zlstsq();
    std::fprintf(stderr, "usage: csvd_helper svd|zsvd|lstsq|zlstsq < input > output\n");
    return 1;
}
