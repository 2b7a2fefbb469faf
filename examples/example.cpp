// Least squares with CSVD: fits a complex 5-by-3 system with two right-hand
// sides and prints the solution and the residual norm of each column.
#include "least_squares.h"
#include "report.h"

#include <cmath>
#include <iomanip>
#include <iostream>

int main()
{
    const dcomplex A[MaxDim][MaxDim] = {
        {{1.0, 0.0}, {0.5, -0.5}, {0.0, 1.0}},
        {{0.0, 1.0}, {1.0, 0.0}, {0.25, 0.0}},
        {{-1.0, 0.5}, {0.0, 0.0}, {1.0, -1.0}},
        {{0.5, 0.5}, {-0.5, 1.0}, {0.0, 0.0}},
        {{0.0, -1.0}, {1.0, 1.0}, {0.5, 0.5}},
    };
    const dcomplex B[MaxDim][MaxDim] = {
        {{1.0, 0.0}, {0.0, 1.0}},
        {{0.0, 0.0}, {1.0, 0.0}},
        {{0.5, -0.5}, {0.0, 0.0}},
        {{0.0, 1.0}, {-1.0, 0.0}},
        {{1.0, 1.0}, {0.5, 0.0}},
    };
    // The columns of A and B share one array of width MaxDim (5), and 3 + 2 just fills it; a third
    // right-hand side would make leastSquares return -1.
    const int m = 5, n = 3, nrhs = 2;
    dcomplex x[MaxDim][MaxDim];
    float s[MaxDim];
    const int rank = leastSquares(A, m, n, B, nrhs, x, s);
    // Rank 0 is a valid result (a zero A gives x = 0), so only a negative value stops here, before
    // x, which is then still unset, gets printed.
    if (rank < 0) {
        std::cerr << "least squares: CSVD failed\n";
        return 1;
    }

    std::cout << std::fixed << std::setprecision(4);
    std::cout << "Least squares min ||A x - b||, A 5 by 3, two right-hand sides\n\n";
    std::cout << "Rank: " << rank << "\n\nSolution x:\n\n";
    WriteMatrix(x, n, nrhs);
    std::cout << "Residual norms ||A x - b||:\n\n";
    // A and B still hold the original system, because leastSquares decomposes a copy.
    for (int j = 0; j < nrhs; ++j) {
        double r2 = 0.0;
        for (int i = 0; i < m; ++i) {
            dcomplex ax{0.0, 0.0};
            for (int k = 0; k < n; ++k) ax = ax + A[i][k] * x[k][j];
            // Squared magnitudes add up over all m rows, not just n; the root is taken once per
            // column.
            r2 += norm(ax - B[i][j]);
        }
        std::cout << "  ";
        PutReal(std::sqrt(r2));
        std::cout << '\n';
    }
    return 0;
}
