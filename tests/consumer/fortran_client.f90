! The module vornalt, compiled from the installed source with gfortran and
! linked through pkg-config: the 2-by-2 diag(3i, 4), in a column-major array
! with leading dimension 3, has the singular values 4 and 3, exactly, in
! single precision (vornalt_csvdx) and in double (vornalt_zsvdx); the module
! names the status.
program fortran_client
  use, intrinsic :: iso_c_binding, only: c_int, c_float, c_double, c_double_complex
  use vornalt
  implicit none
  complex(c_double_complex) :: a(3, 2), a0(3, 2), u(2, 2), v(2, 2)
  real(c_float) :: s(2)
  real(c_double) :: sz(2)
  integer(c_int) :: status, index
  a = (0.0d0, 0.0d0)
  a(1, 1) = (0.0d0, 3.0d0)
  a(2, 2) = (4.0d0, 0.0d0)
  a0 = a
  status = vornalt_csvdx(VORNALT_COL_MAJOR, 2, 2, 0, 2, 2, a, 3, s, u, 2, v, 2, index)
  print '(a, i0, 3a, 2f9.5)', 'status ', status, ' (', vornalt_status_string(status), '), s =', s
  if (status /= VORNALT_SUCCESS .or. s(1) /= 4.0 .or. s(2) /= 3.0) stop 1
  if (vornalt_status_string(status) /= 'success' .or. &
      vornalt_status_string(VORNALT_NO_CONVERGENCE) /= 'no convergence' .or. &
      vornalt_status_string(-1) /= 'unknown status') stop 2
  a = a0
  status = vornalt_zsvdx(VORNALT_COL_MAJOR, 2, 2, 0, 2, 2, a, 3, sz, u, 2, v, 2, index)
  print '(a, i0, a, 2f19.15)', 'double: status ', status, ', s =', sz
  if (status /= VORNALT_SUCCESS .or. index /= 0 .or. sz(1) /= 4.0d0 .or. sz(2) /= 3.0d0) stop 3
end program fortran_client
