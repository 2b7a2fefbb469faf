! The module vornalt, compiled from the installed source with gfortran and
! linked through pkg-config: the 2-by-2 diag(3i, 4), in a column-major array
! with leading dimension 3, has the singular values 4 and 3, exactly; the
! module names the status.
program fortran_client
  use, intrinsic :: iso_c_binding, only: c_int, c_float, c_double_complex
  use vornalt
  implicit none
  complex(c_double_complex) :: a(3, 2), u(2, 2), v(2, 2)
  real(c_float) :: s(2)
  integer(c_int) :: status, index
  a = (0.0d0, 0.0d0)
  a(1, 1) = (0.0d0, 3.0d0)
  a(2, 2) = (4.0d0, 0.0d0)
  status = vornalt_csvdx(VORNALT_COL_MAJOR, 2, 2, 0, 2, 2, a, 3, s, u, 2, v, 2, index)
  print '(a, i0, 3a, 2f9.5)', 'status ', status, ' (', vornalt_status_string(status), '), s =', s
  if (status /= VORNALT_SUCCESS .or. s(1) /= 4.0 .or. s(2) /= 3.0) stop 1
  if (vornalt_status_string(status) /= 'success' .or. &
      vornalt_status_string(VORNALT_NO_CONVERGENCE) /= 'no convergence' .or. &
      vornalt_status_string(-1) /= 'unknown status') stop 2
end program fortran_client
