! vornalt.f90 -- Fortran 2003 interface to Vornalt's complex singular value
! decomposition A = U * S * V^H (m-by-n, n <= m <= 5): the module vornalt,
! explicit interfaces (iso_c_binding) to the C functions of vornalt.h, whose
! documentation of every argument and status holds here.
!
! Build this file with your own compiler, as part of your program (compiled
! module files are specific to a compiler and its version, so the package
! ships the source), and link -lvornalt:
!   gfortran $(pkg-config --variable=fortran_source vornalt) prog.f90 \
!            $(pkg-config --libs vornalt)
! (with a static libvornalt: pkg-config --static --libs vornalt, which adds
! the C++ run-time library).
!
! Matrices. Pass Fortran's own column-major arrays as they are, with
! layout = VORNALT_COL_MAJOR and the leading dimension of each array:
!   complex(c_double_complex) :: a(lda, n+p), u(ldu, nu), v(ldv, n)
!   real(c_float) :: s(n)     (vornalt_csvdx, single precision)
!   real(c_double) :: s(n)    (vornalt_zsvdx, double precision)
! with lda >= m, ldu >= m, ldv >= n. The C function reads and writes
! a(1:m, 1:n+p), s(1:n), u(1:m, 1:nu) and v(1:n, 1:n) and nothing else. When
! nu <= 0 (nv <= 0) u (v) is not referenced: pass any array, of one element
! for instance.
!
! Numbers are the C interface's: argument numbers count from 1 in the
! order of the C function's arguments, the same order as here; a NOT_FINITE
! index is (i-1)*VORNALT_MAX_DIM + (j-1) for the element a(i, j); a
! NO_CONVERGENCE index k means s(k+1).
!
! The batch: matrix k (from 1) of a starts at the element (k-1)*stridea + 1
! of a seen as one sequence; an array a(lda, n+p, count) has
! stridea = lda*(n+p), and likewise s(strides, count), u(ldu, nu, count),
! v(ldv, n, count).
module vornalt
  use, intrinsic :: iso_c_binding, only: c_int, c_float, c_double, c_double_complex, c_char, &
       c_ptr, c_size_t, c_f_pointer
  implicit none
  private

  public :: vornalt_csvdx, vornalt_csvdx_batch, vornalt_zsvdx, vornalt_zsvdx_batch
  public :: vornalt_status_string
  public :: vornalt_ceighx, vornalt_ceighx_batch, vornalt_zeighx, vornalt_zeighx_batch

  integer(c_int), parameter, public :: VORNALT_MAX_DIM = 5
  ! Layouts.
  integer(c_int), parameter, public :: VORNALT_ROW_MAJOR = 101
  integer(c_int), parameter, public :: VORNALT_COL_MAJOR = 102
  ! Statuses.
  integer(c_int), parameter, public :: VORNALT_SUCCESS = 0
  integer(c_int), parameter, public :: VORNALT_BAD_ARGUMENT = 1
  integer(c_int), parameter, public :: VORNALT_NOT_FINITE = 2
  integer(c_int), parameter, public :: VORNALT_OVERFLOW = 3
  integer(c_int), parameter, public :: VORNALT_NO_CONVERGENCE = 4

  interface
     ! The status (VORNALT_SUCCESS, ...); index receives its index.
     function vornalt_csvdx(layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index) &
          result(status) bind(c, name='vornalt_csvdx')
       import :: c_int, c_float, c_double_complex
       integer(c_int), value :: layout, m, n, p, nu, nv, lda, ldu, ldv
       complex(c_double_complex), intent(inout) :: a(*)
       real(c_float), intent(inout) :: s(*)
       complex(c_double_complex), intent(inout) :: u(*), v(*)
       integer(c_int), intent(out) :: index
       integer(c_int) :: status
     end function vornalt_csvdx

     ! The number of matrices whose status is not VORNALT_SUCCESS, or -i when
     ! argument i leaves no status to give (see vornalt.h).
     function vornalt_csvdx_batch(layout, count, m, n, p, nu, nv, a, lda, stridea, s, strides, &
          u, ldu, strideu, v, ldv, stridev, status, index, threads) &
          result(failed) bind(c, name='vornalt_csvdx_batch')
       import :: c_int, c_float, c_double_complex
       integer(c_int), value :: layout, count, m, n, p, nu, nv, lda, stridea, strides
       integer(c_int), value :: ldu, strideu, ldv, stridev, threads
       complex(c_double_complex), intent(inout) :: a(*)
       real(c_float), intent(inout) :: s(*)
       complex(c_double_complex), intent(inout) :: u(*), v(*)
       integer(c_int), intent(inout) :: status(*), index(*)
       integer(c_int) :: failed
     end function vornalt_csvdx_batch

     ! vornalt_csvdx in double precision: double singular values (see
     ! vornalt.h); the same arguments, numbers and statuses.
     function vornalt_zsvdx(layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index) &
          result(status) bind(c, name='vornalt_zsvdx')
       import :: c_int, c_double, c_double_complex
       integer(c_int), value :: layout, m, n, p, nu, nv, lda, ldu, ldv
       complex(c_double_complex), intent(inout) :: a(*)
       real(c_double), intent(inout) :: s(*)
       complex(c_double_complex), intent(inout) :: u(*), v(*)
       integer(c_int), intent(out) :: index
       integer(c_int) :: status
     end function vornalt_zsvdx

     ! vornalt_csvdx_batch in double precision; strides counts doubles.
     function vornalt_zsvdx_batch(layout, count, m, n, p, nu, nv, a, lda, stridea, s, strides, &
          u, ldu, strideu, v, ldv, stridev, status, index, threads) &
          result(failed) bind(c, name='vornalt_zsvdx_batch')
       import :: c_int, c_double, c_double_complex
       integer(c_int), value :: layout, count, m, n, p, nu, nv, lda, stridea, strides
       integer(c_int), value :: ldu, strideu, ldv, stridev, threads
       complex(c_double_complex), intent(inout) :: a(*)
       real(c_double), intent(inout) :: s(*)
       complex(c_double_complex), intent(inout) :: u(*), v(*)
       integer(c_int), intent(inout) :: status(*), index(*)
       integer(c_int) :: failed
     end function vornalt_zsvdx_batch

     ! The Hermitian eigensolver (see vornalt.h): eigenvalues w ascending and
     ! the eigenvectors in the columns of v, of the Hermitian a(1:n, 1:n) of
     ! which only the triangle uplo ('L' or 'U') is read. Here v is always
     ! computed (the C function's NULL v, values only, is not offered). A
     ! NO_CONVERGENCE index k names the position k+1 of the tridiagonal form.
     function vornalt_ceighx(layout, n, uplo, a, lda, w, v, ldv, index) &
          result(status) bind(c, name='vornalt_ceighx')
       import :: c_int, c_float, c_double_complex, c_char
       integer(c_int), value :: layout, n, lda, ldv
       character(kind=c_char), value :: uplo
       complex(c_double_complex), intent(in) :: a(*)
       real(c_float), intent(inout) :: w(*)
       complex(c_double_complex), intent(inout) :: v(*)
       integer(c_int), intent(out) :: index
       integer(c_int) :: status
     end function vornalt_ceighx

     ! vornalt_ceighx for count matrices: a(lda, n, count) has stridea =
     ! lda*n, w(stridew, count), v(ldv, n, count) stridev = ldv*n.
     function vornalt_ceighx_batch(layout, count, n, uplo, a, lda, stridea, w, stridew, &
          v, ldv, stridev, status, index, threads) &
          result(failed) bind(c, name='vornalt_ceighx_batch')
       import :: c_int, c_float, c_double_complex, c_char
       integer(c_int), value :: layout, count, n, lda, stridea, stridew, ldv, stridev, threads
       character(kind=c_char), value :: uplo
       complex(c_double_complex), intent(in) :: a(*)
       real(c_float), intent(inout) :: w(*)
       complex(c_double_complex), intent(inout) :: v(*)
       integer(c_int), intent(inout) :: status(*), index(*)
       integer(c_int) :: failed
     end function vornalt_ceighx_batch

     ! vornalt_ceighx in double precision: double eigenvalues.
     function vornalt_zeighx(layout, n, uplo, a, lda, w, v, ldv, index) &
          result(status) bind(c, name='vornalt_zeighx')
       import :: c_int, c_double, c_double_complex, c_char
       integer(c_int), value :: layout, n, lda, ldv
       character(kind=c_char), value :: uplo
       complex(c_double_complex), intent(in) :: a(*)
       real(c_double), intent(inout) :: w(*)
       complex(c_double_complex), intent(inout) :: v(*)
       integer(c_int), intent(out) :: index
       integer(c_int) :: status
     end function vornalt_zeighx

     ! vornalt_ceighx_batch in double precision; stridew counts doubles.
     function vornalt_zeighx_batch(layout, count, n, uplo, a, lda, stridea, w, stridew, &
          v, ldv, stridev, status, index, threads) &
          result(failed) bind(c, name='vornalt_zeighx_batch')
       import :: c_int, c_double, c_double_complex, c_char
       integer(c_int), value :: layout, count, n, lda, stridea, stridew, ldv, stridev, threads
       character(kind=c_char), value :: uplo
       complex(c_double_complex), intent(in) :: a(*)
       real(c_double), intent(inout) :: w(*)
       complex(c_double_complex), intent(inout) :: v(*)
       integer(c_int), intent(inout) :: status(*), index(*)
       integer(c_int) :: failed
     end function vornalt_zeighx_batch

     ! The C function's static string; vornalt_status_string below copies it.
     function status_string_c(status) result(name) bind(c, name='vornalt_status_string')
       import :: c_int, c_ptr
       integer(c_int), value :: status
       type(c_ptr) :: name
     end function status_string_c

     function strlen_c(s) result(length) bind(c, name='strlen')
       import :: c_ptr, c_size_t
       type(c_ptr), value :: s
       integer(c_size_t) :: length
     end function strlen_c
  end interface

contains

  ! The name of a status ("success", "bad argument", ..., "unknown status"
  ! for any other number), as vornalt_status_string of vornalt.h gives it.
  function vornalt_status_string(status) result(name)
    integer(c_int), intent(in) :: status
    character(len=:), allocatable :: name
    character(kind=c_char), pointer :: chars(:)
    type(c_ptr) :: p
    integer :: i, length
    p = status_string_c(status)
    length = int(strlen_c(p))
    call c_f_pointer(p, chars, [length])
    allocate(character(len=length) :: name)
    do i = 1, length
       name(i:i) = chars(i)
    end do
  end function vornalt_status_string
end module vornalt
