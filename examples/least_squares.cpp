#include "least_squares.h"

int leastSquares(const dcomplex A[][MaxDim], int m, int n, const dcomplex B[][MaxDim], int nrhs,
                 dcomplex x[][MaxDim], float s[])
{
    // The sizes first: A and B must fit side by side in one MaxDim-wide array.
    if (m < 1 || m > MaxDim || n < 1 || n > m || nrhs < 0 || nrhs > MaxDim - n) return -1;

    // A and B side by side, as CSVD takes them; CSVD overwrites the copy.
    dcomplex a[MaxDim][MaxDim];
    dcomplex v[MaxDim][MaxDim];
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) a[i][j] = A[i][j];
        for (int j = 0; j < nrhs; ++j) a[i][n + j] = B[i][j];
    }
    if (CSVDX(a, m, n, nrhs, 0, n, s, nullptr, v).status != CSVDStatus::Success) return -1;

    // Rows 0..n-1 of the extra columns now hold (U^H B)[0..n-1].
    int rank = 0;
    while (rank < n && double(s[rank]) > lsRcond * double(s[0])) ++rank;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < nrhs; ++j) {
            dcomplex sum{0.0, 0.0};
            for (int k = 0; k < rank; ++k) sum = sum + v[i][k] * (a[k][n + j] / double(s[k]));
            x[i][j] = sum;
        }
    return rank;
}
