// report.h -- the Vornalt test program: number format, matrix listing,
// time stamps and the one test of CSVD.
#ifndef VORNALT_REPORT_H
#define VORNALT_REPORT_H

#include "csvd.h"

#include <string>

// The selected test case, 1 or 2; set once by main, read by TestCSVD.
extern int ti;

// x in fixed notation with p decimals: rounded to the nearest multiple of
// 10^-p on its exact binary value, ties to even; a minus sign only when the
// rounded value is not zero; no padding. NaN prints as "nan".
std::string FormatFixed(double x, int p);

// Prints x to standard output by FormatFixed at the stream's precision.
void PutReal(double x);

// Sets fixed notation with 4 decimals and prints the banner and usage line.
void init();

// Prints the local date and time as "mm/dd/yy hh:mm:ss".
void TimeStamp();

// Sets all 25 elements of a to the program's test matrix: each part is the
// float nearest to a four-place decimal, widened exactly to double.
void SetTestMatrix(dcomplex a[][MaxDim]);

// Builds the test matrix of case ti, calls CSVD and prints the report.
void TestCSVD();

// Prints rows 0..m-1, columns 0..n-1 of a, one line per row, each element
// as sign and magnitude of its real part, then sign and magnitude of its
// imaginary part; an empty line follows the last row.
void WriteMatrix(const dcomplex a[][MaxDim], int m, int n);

#endif
