! fortran_test.f90 -- the module vornalt from Fortran 2003, with Fortran's
! own column-major arrays: a 4-by-3 matrix A = U0 * diag(3, 2, 0.5) * V0^H
! (U0, V0 complex Householder reflections), in an array whose leading
! dimension 6 exceeds m, with all of U in one of leading dimension 5. The
! singular values, the reconstruction U * S * V^H = A, the unitarity of U
! and the rows beyond m (untouched) are checked.
program fortran_test
  use, intrinsic :: iso_c_binding, only: c_int, c_float, c_double_complex
  use vornalt
  implicit none
  integer, parameter :: dp = kind(1d0)
  integer, parameter :: m = 4, n = 3, lda = 6, ldu = 5, ldv = 3
  complex(c_double_complex), parameter :: sentinel = (-777.25_dp, 0.5_dp)
  complex(c_double_complex) :: a(lda, n), a0(m, n), u(ldu, m), v(ldv, n)
  complex(c_double_complex) :: u0(m, m), v0(n, n), x
  real(c_float) :: s(n)
  real(dp) :: sigma(n), err, tol
  integer(c_int) :: status, index
  integer :: i, j, k, failed

  sigma = (/ 3.0_dp, 2.0_dp, 0.5_dp /)
  u0 = reflector((/ (1.0_dp, 2.0_dp), (-0.5_dp, 1.0_dp), (0.25_dp, -1.0_dp), (2.0_dp, 0.0_dp) /), m)
  v0 = reflector((/ (0.5_dp, -1.0_dp), (1.0_dp, 1.0_dp), (-2.0_dp, 0.5_dp) /), n)
  do j = 1, n
     do i = 1, m
        a0(i, j) = sum(u0(i, 1:n) * sigma * conjg(v0(j, 1:n)))
     end do
  end do
  a = sentinel
  a(1:m, :) = a0
  u = sentinel
  v = sentinel

  status = vornalt_csvdx(VORNALT_COL_MAJOR, m, n, 0, m, n, a, lda, s, u, ldu, v, ldv, index)

  failed = 0
  ! Single-precision singular values and vectors: about 20 float epsilons
  ! of s(1) at most.
  tol = 1.0e-5_dp * sigma(1)
  if (status /= VORNALT_SUCCESS .or. index /= 0) then
     print '(a, i0, a, i0)', 'status ', status, ', index ', index
     failed = failed + 1
  end if
  do k = 1, n
     if (abs(real(s(k), dp) - sigma(k)) > tol) then
        print '(a, i0, a, es14.7, a, es14.7)', 's(', k, ') = ', s(k), ', expected ', sigma(k)
        failed = failed + 1
     end if
  end do
  err = 0
  do j = 1, n
     do i = 1, m
        x = sum(u(i, 1:n) * real(s, dp) * conjg(v(j, 1:n)))
        err = max(err, abs(x - a0(i, j)))
     end do
  end do
  if (err > tol) then
     print '(a, es10.3)', 'U*S*V^H differs from A by ', err
     failed = failed + 1
  end if
  err = 0
  do j = 1, m
     do i = 1, m
        x = sum(conjg(u(1:m, i)) * u(1:m, j))
        if (i == j) x = x - 1
        err = max(err, abs(x))
     end do
  end do
  if (err > tol) then
     print '(a, es10.3)', 'U^H*U differs from I by ', err
     failed = failed + 1
  end if
  if (maxval(abs(a(m+1:lda, :) - sentinel)) > 0 .or. maxval(abs(u(m+1:ldu, :) - sentinel)) > 0) then
     print '(a)', 'rows beyond m were written'
     failed = failed + 1
  end if

  if (failed /= 0) stop 1
  print '(a, 3f10.6)', 'fortran_test passed: s =', s

contains

  ! I - 2 w w^H / (w^H w), unitary and Hermitian.
  function reflector(w, k) result(h)
    integer, intent(in) :: k
    complex(c_double_complex), intent(in) :: w(k)
    complex(c_double_complex) :: h(k, k)
    integer :: r, c
    do c = 1, k
       do r = 1, k
          h(r, c) = -2 * w(r) * conjg(w(c)) / sum(abs(w)**2)
       end do
       h(c, c) = h(c, c) + 1
    end do
  end function reflector
end program fortran_test
