! Fortran interfaces to quenlite: mie (libquenlite) and the batch functions
! (libquenlite_batch), bound to their C entries with iso_c_binding kinds.
! Compile this file with the program that uses it and link -lquenlite and,
! for the batch functions, -lquenlite_batch.
!
! Conventions, as in the C headers quenlite.h and quenlite_batch.h:
!  - x is the size parameter 2 pi r / lambda; m = m_re + i m_im the relative
!    refractive index, m_im positive for an absorbing sphere.
!  - Efficiencies are cross sections over pi r^2. mie takes qsca before
!    qext; the batch functions take qext, qsca, qback, g.
!  - Amplitude arrays are real and imaginary parts apart. mie's have
!    2*nang-1 elements, element k+1 at the scattering angle k*90/(nang-1)
!    degrees. The batch functions' amplitude arrays are row-major in C,
!    which in Fortran is an array s(angles, count): column i is sphere i.
!  - The batch functions' amplitude arguments and status are optional:
!    leave all four amplitude arrays out for the efficiencies alone, and
!    status out when the return value is enough. A rejected sphere keeps its
!    outputs untouched and gets a nonzero status; see quenlite_batch.h for
!    every code.
!  - threads: 0 every CPU the process may run on, 1 the calling thread only,
!    k at most k.
module quenlite
  use, intrinsic :: iso_c_binding, only: c_char, c_double, c_float, c_int, c_long, c_null_char, c_ptr, &
                                         c_f_pointer, c_associated
  implicit none
  private
  public :: mie, quenlite_spheres, quenlite_spheres_at, quenlite_coefficients, quenlite_status_text, &
            quenlite_version, quenlite_code_path, status_message, quenlite_layered_spheres, &
            quenlite_layered_spheres_at

  ! Status codes: 0 accepted, positive rejects one sphere, negative a call.
  integer(c_int), parameter, public :: QUENLITE_OK = 0
  integer(c_int), parameter, public :: QUENLITE_SIZE_NOT_POSITIVE_FINITE = 1
  integer(c_int), parameter, public :: QUENLITE_INDEX_NOT_FINITE = 2
  integer(c_int), parameter, public :: QUENLITE_SIZE_BELOW_MINIMUM = 3
  integer(c_int), parameter, public :: QUENLITE_INDEX_BELOW_MINIMUM = 4
  integer(c_int), parameter, public :: QUENLITE_TOO_MANY_TERMS = 5
  integer(c_int), parameter, public :: QUENLITE_SPHERE_NO_MEMORY = 6
  integer(c_int), parameter, public :: QUENLITE_ERROR_COUNT = -101
  integer(c_int), parameter, public :: QUENLITE_ERROR_NANG = -102
  integer(c_int), parameter, public :: QUENLITE_ERROR_NMU = -103
  integer(c_int), parameter, public :: QUENLITE_ERROR_COSINE = -104
  integer(c_int), parameter, public :: QUENLITE_ERROR_NULL_POINTER = -105
  integer(c_int), parameter, public :: QUENLITE_ERROR_THREADS = -106
  integer(c_int), parameter, public :: QUENLITE_ERROR_NO_MEMORY = -107
  integer(c_int), parameter, public :: QUENLITE_ERROR_CAPACITY = -108
  integer(c_int), parameter, public :: QUENLITE_ERROR_OVERLAP = -109
  ! Layered spheres.
  integer(c_int), parameter, public :: QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE = 7
  integer(c_int), parameter, public :: QUENLITE_LAYER_SIZES_DECREASING = 8
  integer(c_int), parameter, public :: QUENLITE_LAYER_TOO_MANY_TERMS = 9
  integer(c_int), parameter, public :: QUENLITE_LAYER_NOT_FINITE = 10
  integer(c_int), parameter, public :: QUENLITE_ERROR_LAYERS = -110
  integer(c_int), parameter, public :: QUENLITE_ERROR_LAYER_ARRAYS = -111
  integer(c_int), parameter, public :: QUENLITE_MAX_LAYERS = 1000

  interface
    ! One sphere on nang angles from 0 to 90 degrees (2 ... 20000). A bad
    ! request prints a diagnostic on standard output and writes nothing.
    subroutine mie(nang, x, m_re, m_im, qsca, qext, qback, gsca, s1_re, s1_im, s2_re, s2_im) bind(c, name="mie")
      import :: c_int, c_float
      integer(c_int), value :: nang
      real(c_float), value :: x, m_re, m_im
      real(c_float), intent(inout) :: qsca, qext, qback, gsca
      real(c_float), intent(inout) :: s1_re(*), s1_im(*), s2_re(*), s2_im(*)
    end subroutine mie

    ! count spheres on mie's grid of nang angles; s1_re ... s2_im hold
    ! 2*nang-1 values per sphere. Returns the number of rejected spheres,
    ! or a negative code for a rejected call.
    function quenlite_spheres(count, x, m_re, m_im, nang, qext, qsca, qback, g, s1_re, s1_im, s2_re, s2_im, &
                              status, threads) result(rejected) bind(c, name="quenlite_spheres")
      import :: c_int, c_long, c_float
      integer(c_long), value :: count
      real(c_float), intent(in) :: x(*), m_re(*), m_im(*)
      integer(c_int), value :: nang
      real(c_float), intent(inout) :: qext(*), qsca(*), qback(*), g(*)
      real(c_float), intent(inout), optional :: s1_re(*), s1_im(*), s2_re(*), s2_im(*)
      integer(c_int), intent(inout), optional :: status(*)
      integer(c_int), value :: threads
      integer(c_int) :: rejected
    end function quenlite_spheres

    ! count spheres, their amplitudes at the nmu cosines mu (double, each in
    ! [-1, 1], any order); s1_re ... s2_im hold nmu values per sphere.
    function quenlite_spheres_at(count, x, m_re, m_im, nmu, mu, qext, qsca, qback, g, s1_re, s1_im, s2_re, &
                                 s2_im, status, threads) result(rejected) bind(c, name="quenlite_spheres_at")
      import :: c_int, c_long, c_float, c_double
      integer(c_long), value :: count
      real(c_float), intent(in) :: x(*), m_re(*), m_im(*)
      integer(c_long), value :: nmu
      real(c_double), intent(in) :: mu(*)
      real(c_float), intent(inout) :: qext(*), qsca(*), qback(*), g(*)
      real(c_float), intent(inout), optional :: s1_re(*), s1_im(*), s2_re(*), s2_im(*)
      integer(c_int), intent(inout), optional :: status(*)
      integer(c_int), value :: threads
      integer(c_int) :: rejected
    end function quenlite_spheres_at

    ! count spheres of `layers` concentric layers on mie's grid of nang
    ! angles. x, m_re and m_im hold layers values per sphere, innermost
    ! first, which in Fortran is an array x(layers, count): column i is
    ! sphere i, x(j, i) the size parameter of layer j's outer radius
    ! (non-decreasing in j), m_re(j, i) + i m_im(j, i) its relative index.
    ! Every other argument as for quenlite_spheres.
    function quenlite_layered_spheres(count, layers, x, m_re, m_im, nang, qext, qsca, qback, g, s1_re, s1_im, &
                                      s2_re, s2_im, status, threads) result(rejected) &
        bind(c, name="quenlite_layered_spheres")
      import :: c_int, c_long, c_float
      integer(c_long), value :: count
      integer(c_int), value :: layers
      real(c_float), intent(in) :: x(*), m_re(*), m_im(*)
      integer(c_int), value :: nang
      real(c_float), intent(inout) :: qext(*), qsca(*), qback(*), g(*)
      real(c_float), intent(inout), optional :: s1_re(*), s1_im(*), s2_re(*), s2_im(*)
      integer(c_int), intent(inout), optional :: status(*)
      integer(c_int), value :: threads
      integer(c_int) :: rejected
    end function quenlite_layered_spheres

    ! Layered spheres with their amplitudes at the nmu cosines mu, as
    ! quenlite_spheres_at.
    function quenlite_layered_spheres_at(count, layers, x, m_re, m_im, nmu, mu, qext, qsca, qback, g, s1_re, &
                                         s1_im, s2_re, s2_im, status, threads) result(rejected) &
        bind(c, name="quenlite_layered_spheres_at")
      import :: c_int, c_long, c_float, c_double
      integer(c_long), value :: count
      integer(c_int), value :: layers
      real(c_float), intent(in) :: x(*), m_re(*), m_im(*)
      integer(c_long), value :: nmu
      real(c_double), intent(in) :: mu(*)
      real(c_float), intent(inout) :: qext(*), qsca(*), qback(*), g(*)
      real(c_float), intent(inout), optional :: s1_re(*), s1_im(*), s2_re(*), s2_im(*)
      integer(c_int), intent(inout), optional :: status(*)
      integer(c_int), value :: threads
      integer(c_int) :: rejected
    end function quenlite_layered_spheres_at

    ! a_n and b_n, n = 1 ... N, into elements 1 ... N of arrays of length
    ! capacity; returns N, or a negative code.
    function quenlite_coefficients(x, m_re, m_im, capacity, a_re, a_im, b_re, b_im) result(terms) &
        bind(c, name="quenlite_coefficients")
      import :: c_int, c_float
      real(c_float), value :: x, m_re, m_im
      integer(c_int), value :: capacity
      real(c_float), intent(inout) :: a_re(*), a_im(*), b_re(*), b_im(*)
      integer(c_int) :: terms
    end function quenlite_coefficients

    ! C strings; status_message below turns one into a Fortran string.
    function quenlite_status_text(status) result(text) bind(c, name="quenlite_status_text")
      import :: c_int, c_ptr
      integer(c_int), value :: status
      type(c_ptr) :: text
    end function quenlite_status_text

    function quenlite_version() result(text) bind(c, name="quenlite_version")
      import :: c_ptr
      type(c_ptr) :: text
    end function quenlite_version

    function quenlite_code_path() result(text) bind(c, name="quenlite_code_path")
      import :: c_ptr
      type(c_ptr) :: text
    end function quenlite_code_path
  end interface

contains

  ! The plain-words description of a status code, or of a string the
  ! library returns, as a Fortran string.
  function status_message(status) result(message)
    integer(c_int), intent(in) :: status
    character(len=:), allocatable :: message
    message = from_c_string(quenlite_status_text(status))
  end function status_message

  function from_c_string(text) result(s)
    type(c_ptr), intent(in) :: text
    character(len=:), allocatable :: s
    character(kind=c_char), pointer :: chars(:)
    integer :: n
    if (.not. c_associated(text)) then
      s = ""
      return
    end if
    ! The library's texts are short and end in a null character.
    call c_f_pointer(text, chars, [4096])
    n = 0
    do while (chars(n + 1) /= c_null_char)
      n = n + 1
    end do
    allocate(character(len=n) :: s)
    s = transfer(chars(1:n), s)
  end function from_c_string

end module quenlite
