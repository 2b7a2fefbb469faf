! fortran_test.f90 -- the module vornalt from Fortran 2003, with Fortran's
! own column-major arrays: a 4-by-3 matrix A = U0 * diag(3, 2, 0.5) * V0^H
! (U0, V0 complex Householder reflections), in an array whose leading
! dimension 6 exceeds m, with all of U in one of leading dimension 5. For
! vornalt_csvdx (single precision), vornalt_zsvdx (double) and the second
! matrix of a vornalt_zsvdx_batch, the status, the singular values, the
! reconstruction U * S * V^H = A, the unitarity of U and the rows beyond m
! (untouched) are checked; the batch's first matrix holds a NaN, which
! gives NOT_FINITE with its index and leaves its s, u and v unwritten.
program fortran_test
  use, intrinsic :: iso_c_binding, only: c_int, c_float, c_double, c_double_complex
  use, intrinsic :: ieee_arithmetic, only: ieee_value, ieee_quiet_nan
  use vornalt
  implicit none
  integer, parameter :: dp = kind(1d0)
  integer, parameter :: m = 4, n = 3, lda = 6, ldu = 5, ldv = 3
  complex(c_double_complex), parameter :: sentinel = (-777.25_dp, 0.5_dp)
  real(c_double), parameter :: sentinelS = -99.5_dp
  complex(c_double_complex) :: a(lda, n), a0(m, n), u(ldu, m), v(ldv, n)
  complex(c_double_complex) :: ab(lda, n, 2), ub(ldu, m, 2), vb(ldv, n, 2)
  complex(c_double_complex) :: u0(m, m), v0(n, n)
  real(c_float) :: s(n)
  real(c_double) :: sd(n), sb(n, 2)
  real(dp) :: sigma(n)
  integer(c_int) :: status, index, st(2), ix(2), notOk
  integer :: i, j, failed

  sigma = (/ 3.0_dp, 2.0_dp, 0.5_dp /)
  u0 = reflector((/ (1.0_dp, 2.0_dp), (-0.5_dp, 1.0_dp), (0.25_dp, -1.0_dp), (2.0_dp, 0.0_dp) /), m)
  v0 = reflector((/ (0.5_dp, -1.0_dp), (1.0_dp, 1.0_dp), (-2.0_dp, 0.5_dp) /), n)
  do j = 1, n
     do i = 1, m
        a0(i, j) = sum(u0(i, 1:n) * sigma * conjg(v0(j, 1:n)))
     end do
  end do
  failed = 0

  ! Single-precision singular values and vectors: about 20 float epsilons
  ! of s(1) at most.
  call reset(a, u, v)
  status = vornalt_csvdx(VORNALT_COL_MAJOR, m, n, 0, m, n, a, lda, s, u, ldu, v, ldv, index)
  call check('vornalt_csvdx', status, index, real(s, dp), a, u, v, 1.0e-5_dp * sigma(1))

  ! Double precision: a few double epsilons of s(1).
  call reset(a, u, v)
  status = vornalt_zsvdx(VORNALT_COL_MAJOR, m, n, 0, m, n, a, lda, sd, u, ldu, v, ldv, index)
  call check('vornalt_zsvdx', status, index, sd, a, u, v, 1.0e-13_dp)

  ! The batch: a(lda, n, 2) and so on, on 2 threads; matrix 1 has a NaN in
  ! a(2, 3), index (2-1)*VORNALT_MAX_DIM + (3-1).
  call reset(ab(:, :, 1), ub(:, :, 1), vb(:, :, 1))
  call reset(ab(:, :, 2), ub(:, :, 2), vb(:, :, 2))
  ab(2, 3, 1) = cmplx(ieee_value(1.0_dp, ieee_quiet_nan), 0.0_dp, dp)
  sb = sentinelS
  st = -7
  ix = -7
  notOk = vornalt_zsvdx_batch(VORNALT_COL_MAJOR, 2, m, n, 0, m, n, ab, lda, lda * n, sb, n, &
       ub, ldu, ldu * m, vb, ldv, ldv * n, st, ix, 2)
  call check('vornalt_zsvdx_batch, matrix 2', st(2), ix(2), sb(:, 2), ab(:, :, 2), ub(:, :, 2), &
       vb(:, :, 2), 1.0e-13_dp)
  if (notOk /= 1 .or. st(1) /= VORNALT_NOT_FINITE .or. ix(1) /= VORNALT_MAX_DIM + 2) then
     print '(a, i0, a, i0, a, i0)', 'vornalt_zsvdx_batch: ', notOk, ' failed; matrix 1: status ', &
          st(1), ', index ', ix(1)
     failed = failed + 1
  end if
  if (maxval(abs(sb(:, 1) - sentinelS)) > 0 .or. maxval(abs(ub(:, :, 1) - sentinel)) > 0 .or. &
      maxval(abs(vb(:, :, 1) - sentinel)) > 0) then
     print '(a)', 'vornalt_zsvdx_batch: matrix 1 (not finite) was written'
     failed = failed + 1
  end if

  call eigh_checks()

  if (failed /= 0) stop 1
  print '(a, 3f10.6)', 'fortran_test passed: s =', s

contains

  ! A in rows 1..m of a, the sentinel elsewhere and in u and v.
  subroutine reset(a, u, v)
    complex(c_double_complex), intent(out) :: a(lda, n), u(ldu, m), v(ldv, n)
    a = sentinel
    a(1:m, :) = a0
    u = sentinel
    v = sentinel
  end subroutine reset

  ! A successful decomposition of A to tol: s against sigma, U * S * V^H
  ! against A, U^H * U against I; rows beyond m of a and u untouched.
  subroutine check(label, status, index, s, a, u, v, tol)
    character(len=*), intent(in) :: label
    integer(c_int), intent(in) :: status, index
    real(dp), intent(in) :: s(n), tol
    complex(c_double_complex), intent(in) :: a(lda, n), u(ldu, m), v(ldv, n)
    real(dp) :: err
    complex(c_double_complex) :: x
    integer :: i, j, k
    if (status /= VORNALT_SUCCESS .or. index /= 0) then
       print '(2a, i0, a, i0)', label, ': status ', status, ', index ', index
       failed = failed + 1
    end if
    do k = 1, n
       if (abs(s(k) - sigma(k)) > tol) then
          print '(2a, i0, a, es23.16, a, es23.16)', label, ': s(', k, ') = ', s(k), ', expected ', sigma(k)
          failed = failed + 1
       end if
    end do
    err = 0
    do j = 1, n
       do i = 1, m
          x = sum(u(i, 1:n) * s * conjg(v(j, 1:n)))
          err = max(err, abs(x - a0(i, j)))
       end do
    end do
    if (err > tol) then
       print '(2a, es10.3)', label, ': U*S*V^H differs from A by ', err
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
       print '(2a, es10.3)', label, ': U^H*U differs from I by ', err
       failed = failed + 1
    end if
    if (maxval(abs(a(m+1:lda, :) - sentinel)) > 0 .or. maxval(abs(u(m+1:ldu, :) - sentinel)) > 0) then
       print '(2a)', label, ': rows beyond m were written'
       failed = failed + 1
    end if
  end subroutine check

  ! The Hermitian eigensolver: H = Q * diag(-1, 0.5, 2) * Q^H (Q a complex
  ! reflection) in h(4, 3), of which only the upper triangle is set (the
  ! lower holds NaN, not read). vornalt_ceighx, vornalt_zeighx and the second
  ! matrix of a vornalt_zeighx_batch (the first has a NaN in its upper
  ! triangle, at (1, 3): NOT_FINITE, index 2, w not written): the status,
  ! the eigenvalues and the residual H * V - V * diag(w).
  subroutine eigh_checks()
    integer, parameter :: ldh = 4, k = 3
    complex(c_double_complex) :: h(ldh, k), h0(k, k), q(k, k), ve(k, k), hb(ldh, k, 2), vbe(k, k, 2)
    real(dp) :: lambda(k), wd(k), wb(k, 2)
    real(c_float) :: wc(k)
    integer(c_int) :: st2(2), ix2(2), bad
    integer :: r, c
    lambda = (/ -1.0_dp, 0.5_dp, 2.0_dp /)
    q = reflector((/ (1.0_dp, -1.0_dp), (0.5_dp, 2.0_dp), (-1.0_dp, 0.25_dp) /), k)
    do c = 1, k
       do r = 1, k
          h0(r, c) = sum(q(r, :) * lambda * conjg(q(c, :)))
       end do
    end do
    h = cmplx(ieee_value(1.0_dp, ieee_quiet_nan), 0.0_dp, dp)
    do c = 1, k
       h(1:c, c) = h0(1:c, c)
    end do
    status = vornalt_ceighx(VORNALT_COL_MAJOR, k, 'U', h, ldh, wc, ve, k, index)
    call check_eigh('vornalt_ceighx', status, index, real(wc, dp), ve, h0, lambda, 1.0e-5_dp)
    status = vornalt_zeighx(VORNALT_COL_MAJOR, k, 'U', h, ldh, wd, ve, k, index)
    call check_eigh('vornalt_zeighx', status, index, wd, ve, h0, lambda, 1.0e-13_dp)
    hb(:, :, 1) = h
    hb(:, :, 2) = h
    hb(1, 3, 1) = cmplx(ieee_value(1.0_dp, ieee_quiet_nan), 0.0_dp, dp)
    wb = sentinelS
    bad = vornalt_zeighx_batch(VORNALT_COL_MAJOR, 2, k, 'U', hb, ldh, ldh * k, wb, k, vbe, k, k * k, &
         st2, ix2, 2)
    call check_eigh('vornalt_zeighx_batch, matrix 2', st2(2), ix2(2), wb(:, 2), vbe(:, :, 2), h0, lambda, &
         1.0e-13_dp)
    if (bad /= 1 .or. st2(1) /= VORNALT_NOT_FINITE .or. ix2(1) /= 2 .or. &
        maxval(abs(wb(:, 1) - sentinelS)) > 0) then
       print '(a, i0, a, i0, a, i0)', 'vornalt_zeighx_batch: ', bad, ' failed; matrix 1: status ', &
            st2(1), ', index ', ix2(1)
       failed = failed + 1
    end if
  end subroutine eigh_checks

  ! A successful eigendecomposition of the 3-by-3 h0 to tol: w against
  ! lambda, h0 * V - V * diag(w) against 0.
  subroutine check_eigh(label, status, index, w, v, h0, lambda, tol)
    character(len=*), intent(in) :: label
    integer(c_int), intent(in) :: status, index
    real(dp), intent(in) :: w(3), lambda(3), tol
    complex(c_double_complex), intent(in) :: v(3, 3), h0(3, 3)
    real(dp) :: err
    integer :: r, c
    if (status /= VORNALT_SUCCESS .or. index /= 0) then
       print '(2a, i0, a, i0)', label, ': status ', status, ', index ', index
       failed = failed + 1
    end if
    if (maxval(abs(w - lambda)) > tol * 2) then
       print '(2a, 3es23.15)', label, ': w = ', w
       failed = failed + 1
    end if
    err = 0
    do c = 1, 3
       do r = 1, 3
          err = max(err, abs(sum(h0(r, :) * v(:, c)) - v(r, c) * w(c)))
       end do
    end do
    if (err > tol * 2) then
       print '(2a, es10.3)', label, ': H*V - V*diag(w) is ', err
       failed = failed + 1
    end if
  end subroutine check_eigh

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
