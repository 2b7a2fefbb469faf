/* The C interface through pkg-config, built with plain cc as C99: the 2-by-2
 * diag(3i, 4) has the singular values 4 and 3, exactly, in single precision
 * (vornalt_csvdx) and in double (vornalt_zsvdx), in arrays of C99 double
 * _Complex. The version macros, and the version of the library loaded
 * (vornalt_version), must equal the version given as the argument
 * (pkg-config's), and the status is named. */
#include <vornalt/vornalt.h>

#include <complex.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    double complex a[2 * 2] = {3.0 * I, 0, 0, 4}; /* row-major, lda 2 */
    double complex az[2 * 2] = {3.0 * I, 0, 0, 4};
    double complex u[2 * 2], v[2 * 2];
    double sz[2];
    float s[2];
    int index = -1, indexZ = -1;
    const int status = vornalt_csvdx(VORNALT_ROW_MAJOR, 2, 2, 0, 2, 2, a, 2, s, u, 2, v, 2, &index);
    const int statusZ = vornalt_zsvdx(VORNALT_ROW_MAJOR, 2, 2, 0, 2, 2, az, 2, sz, u, 2, v, 2, &indexZ);
    printf("status %d (%s), index %d, s = %g %g, double: status %d, s = %.17g %.17g, version %s, library %s\n",
           status, vornalt_status_string(status), index, (double)s[0], (double)s[1], statusZ, sz[0], sz[1],
           VORNALT_VERSION_STRING, vornalt_version());
    if (argc > 1 && strcmp(argv[1], VORNALT_VERSION_STRING) != 0) return 1;
    if (argc > 1 && strcmp(argv[1], vornalt_version()) != 0) return 1;
    if (strcmp(vornalt_status_string(status), "success") != 0) return 1;
    if (statusZ != VORNALT_SUCCESS || indexZ != 0 || sz[0] != 4.0 || sz[1] != 3.0) return 1;
    return status == VORNALT_SUCCESS && s[0] == 4.0f && s[1] == 3.0f ? 0 : 1;
}
