/* Compiled as C, this must stop at csvd.h's #error, which names the C header. */
#include <vornalt/csvd.h>
