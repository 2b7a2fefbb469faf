// csvd_helper.cpp -- the C++ library's outputs for matrices read from
// standard input, for the Python tests to compare with the module's bit for
// bit. Little-endian binary, every matrix a 5-by-5 block of complex128 in
// row order:
//
//   csvd_helper svd    in:  int32 count, m, n, p, nu, nv; count blocks a
//                      out: per matrix int32 status, index; float32 s[5];
//                           blocks a (after the call), u, v
//   csvd_helper lstsq  in:  int32 count, m, n, nrhs; per matrix blocks A, B
//                      out: per matrix int32 rank; float32 s[5]; block x
//
// svd calls CSVDX on each matrix alone; lstsq calls the least-squares
// example's leastSquares. Outputs not written by the call are zero.
#include "least_squares.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using Block = dcomplex[MaxDim][MaxDim];

bool readAll(void* data, std::size_t size) { return std::fread(data, 1, size, stdin) == size; }
bool writeAll(const void* data, std::size_t size) { return std::fwrite(data, 1, size, stdout) == size; }

int svd()
{
    std::int32_t h[6];
    if (!readAll(h, sizeof h) || h[0] < 0) return 2;
    for (std::int32_t k = 0; k < h[0]; ++k) {
        Block a, u{}, v{};
        float s[MaxDim]{};
        if (!readAll(a, sizeof a)) return 2;
        const CSVDResult r = CSVDX(a, h[1], h[2], h[3], h[4], h[5], s, u, v);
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "svd") == 0) return svd();
    if (argc == 2 && std::strcmp(argv[1], "lstsq") == 0) return lstsq();
    std::fprintf(stderr, "usage: csvd_helper svd|lstsq < input > output\n");
    return 1;
}
