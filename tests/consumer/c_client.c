/* The C interface through pkg-config, built with plain cc as C99: the 2-by-2
 * diag(3i, 4) has the singular values 4 and 3, exactly. The version macros
 * must equal the version given as the argument (pkg-config's), and the
 * status is named. */
#include <vornalt/vornalt.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    double a[2 * 2 * 2] = {0, 3, 0, 0, 0, 0, 4, 0}; /* row-major, lda 2 */
    double u[2 * 2 * 2], v[2 * 2 * 2];
    float s[2];
    int index = -1;
    const int status = vornalt_csvdx(VORNALT_ROW_MAJOR, 2, 2, 0, 2, 2, a, 2, s, u, 2, v, 2, &index);
    printf("status %d (%s), index %d, s = %g %g, version %s\n", status, vornalt_status_string(status), index,
           (double)s[0], (double)s[1], VORNALT_VERSION_STRING);
    if (argc > 1 && strcmp(argv[1], VORNALT_VERSION_STRING) != 0) return 1;
    if (strcmp(vornalt_status_string(status), "success") != 0) return 1;
    return status == VORNALT_SUCCESS && s[0] == 4.0f && s[1] == 3.0f ? 0 : 1;
}
