/* The C interface's statuses by name: a 3-by-2 matrix with one element not
 * a number is refused before anything is written, and the message names the
 * status (vornalt_status_string) and the element (row 1, column 1: index
 * 1*VORNALT_MAX_DIM + 1). Then the same matrix with the element set is
 * decomposed. */
#include <vornalt/vornalt.h>

#include <complex.h>
#include <math.h>
#include <stdio.h>

static int decompose(double complex a[3 * 2])
{
    float s[2];
    int index = 0;
    const int status = vornalt_csvdx(VORNALT_ROW_MAJOR, 3, 2, 0, 0, 0, a, 2, s, NULL, 1, NULL, 1, &index);
    if (status != VORNALT_SUCCESS) {
        printf("vornalt_csvdx: %s (index %d)\n", vornalt_status_string(status), index);
        return status;
    }
    printf("vornalt_csvdx: %s, s = %g %g\n", vornalt_status_string(status), (double)s[0], (double)s[1]);
    return status;
}

int main(void)
{
    double complex a[3 * 2] = {1, 2 + I, -I, NAN, 3, 2 * I}; /* row-major, lda 2 */
    if (decompose(a) != VORNALT_NOT_FINITE) return 1;
    a[3] = 1.0;
    return decompose(a) == VORNALT_SUCCESS ? 0 : 1;
}
