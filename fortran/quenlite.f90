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
!  - Populations (quenlite_population.h): opaque handles (type(c_ptr)) made
!    by the _create functions and released by the _destroy ones; every
!    function returns a status code (0, or a negative code whose text
!    status_message gives). Lengths in one unit of your choosing; a result
!    quantity of a spectrum is wavelength-major: value(size, wavelengths).
module quenlite
  use, intrinsic :: iso_c_binding, only: c_char, c_double, c_float, c_int, c_long, c_null_char, c_ptr, &
                                         c_f_pointer, c_associated
  implicit none
  private
  public :: mie, quenlite_spheres, quenlite_spheres_at, quenlite_coefficients, quenlite_status_text, &
            quenlite_version, quenlite_code_path, status_message, &
            quenlite_distribution_create, quenlite_distribution_destroy, quenlite_distribution_add_mode, &
            quenlite_distribution_add_samples, quenlite_distribution_add_bins, quenlite_distribution_moment, &
            quenlite_distribution_number, quenlite_distribution_pdf, quenlite_distribution_support, &
            quenlite_population_request_create, quenlite_population_request_destroy, &
            quenlite_population_set_wavelengths, quenlite_population_add_component, &
            quenlite_population_clear_components, quenlite_population_set_angles, quenlite_population_set, &
            quenlite_population_result_create, quenlite_population_result_destroy, quenlite_population, &
            quenlite_population_result_wavelengths, quenlite_population_result_size, quenlite_population_result_get, &
            quenlite_population_result_status, quenlite_population_result_message, quenlite_population_bulk, &
            quenlite_bulk_scale, population_message, quenlite_layered_spheres, &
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

  ! Populations: distribution families, bin layouts, request options,
  ! result quantities and statuses (see quenlite_population.h).
  integer(c_int), parameter, public :: QUENLITE_LOGNORMAL = 1, QUENLITE_GAMMA = 2, QUENLITE_MODIFIED_GAMMA = 3, &
                                       QUENLITE_POWER_LAW = 4
  integer(c_int), parameter, public :: QUENLITE_BIN_EDGES = 0, QUENLITE_BIN_MIDPOINTS = 1, &
                                       QUENLITE_BIN_RADIUS = 0, QUENLITE_BIN_DIAMETER = 1, &
                                       QUENLITE_BIN_DN_DLOG10D = 0, QUENLITE_BIN_DN_DLND = 1, QUENLITE_BIN_DN = 2
  integer(c_int), parameter, public :: QUENLITE_OPTION_MEDIUM = 1, QUENLITE_OPTION_RTOL = 2, &
                                       QUENLITE_OPTION_RTOL_BACK = 3, QUENLITE_OPTION_MOMENTS = 4, &
                                       QUENLITE_OPTION_EXPANSION = 5, QUENLITE_OPTION_THREADS = 6, &
                                       QUENLITE_OPTION_MAX_SPHERES = 7, QUENLITE_OPTION_ALLOW_GAIN = 8
  integer(c_int), parameter, public :: QUENLITE_C_EXT = 1, QUENLITE_C_SCA = 2, QUENLITE_C_ABS = 3, &
                                       QUENLITE_C_BACK = 4, QUENLITE_SSA = 5, QUENLITE_G = 6, &
                                       QUENLITE_LIDAR_RATIO = 7, QUENLITE_F11 = 8, QUENLITE_F12 = 9, &
                                       QUENLITE_F33 = 10, QUENLITE_F34 = 11, QUENLITE_MOMENTS = 12, &
                                       QUENLITE_ALPHA1 = 13, QUENLITE_ALPHA2 = 14, QUENLITE_ALPHA3 = 15, &
                                       QUENLITE_ALPHA4 = 16, QUENLITE_BETA1 = 17, QUENLITE_BETA2 = 18, &
                                       QUENLITE_VOLUME = 19, QUENLITE_AREA = 20, QUENLITE_C_ABS_FLOOR = 21, &
                                       QUENLITE_SPHERES_EVALUATED = 22, QUENLITE_R_LOW = 23, QUENLITE_R_HIGH = 24, &
                                       QUENLITE_LIBRARY_ERROR = 25
  integer(c_int), parameter, public :: QUENLITE_POPULATION_NOT_CONVERGED = 20, &
                                       QUENLITE_POPULATION_OUT_OF_REACH = 21, QUENLITE_POPULATION_NO_MEMORY = 22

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
    ! Size distributions.
    function quenlite_distribution_create(distribution) result(code) bind(c, name="quenlite_distribution_create")
      import :: c_int, c_ptr
      type(c_ptr), intent(out) :: distribution
      integer(c_int) :: code
    end function quenlite_distribution_create

    subroutine quenlite_distribution_destroy(distribution) bind(c, name="quenlite_distribution_destroy")
      import :: c_ptr
      type(c_ptr), value :: distribution
    end subroutine quenlite_distribution_destroy

    function quenlite_distribution_add_mode(distribution, family, parameters, count, r_min, r_max, weight) &
        result(code) bind(c, name="quenlite_distribution_add_mode")
      import :: c_int, c_ptr, c_double
      type(c_ptr), value :: distribution
      integer(c_int), value :: family, count
      real(c_double), intent(in) :: parameters(*)
      real(c_double), value :: r_min, r_max, weight
      integer(c_int) :: code
    end function quenlite_distribution_add_mode

    function quenlite_distribution_add_samples(distribution, count, r, dn_dr, weight) result(code) &
        bind(c, name="quenlite_distribution_add_samples")
      import :: c_int, c_long, c_ptr, c_double
      type(c_ptr), value :: distribution
      integer(c_long), value :: count
      real(c_double), intent(in) :: r(*), dn_dr(*)
      real(c_double), value :: weight
      integer(c_int) :: code
    end function quenlite_distribution_add_samples

    function quenlite_distribution_add_bins(distribution, bins, sizes, size_layout, size_kind, values, value_kind, &
                                            weight) result(code) bind(c, name="quenlite_distribution_add_bins")
      import :: c_int, c_long, c_ptr, c_double
      type(c_ptr), value :: distribution
      integer(c_long), value :: bins
      real(c_double), intent(in) :: sizes(*), values(*)
      integer(c_int), value :: size_layout, size_kind, value_kind
      real(c_double), value :: weight
      integer(c_int) :: code
    end function quenlite_distribution_add_bins

    function quenlite_distribution_moment(distribution, k, moment) result(code) &
        bind(c, name="quenlite_distribution_moment")
      import :: c_int, c_ptr, c_double
      type(c_ptr), value :: distribution
      real(c_double), value :: k
      real(c_double), intent(out) :: moment
      integer(c_int) :: code
    end function quenlite_distribution_moment

    function quenlite_distribution_number(distribution, number) result(code) &
        bind(c, name="quenlite_distribution_number")
      import :: c_int, c_ptr, c_double
      type(c_ptr), value :: distribution
      real(c_double), intent(out) :: number
      integer(c_int) :: code
    end function quenlite_distribution_number

    function quenlite_distribution_pdf(distribution, count, r, dn_dr) result(code) &
        bind(c, name="quenlite_distribution_pdf")
      import :: c_int, c_long, c_ptr, c_double
      type(c_ptr), value :: distribution
      integer(c_long), value :: count
      real(c_double), intent(in) :: r(*)
      real(c_double), intent(out) :: dn_dr(*)
      integer(c_int) :: code
    end function quenlite_distribution_pdf

    function quenlite_distribution_support(distribution, r_min, r_max) result(code) &
        bind(c, name="quenlite_distribution_support")
      import :: c_int, c_ptr, c_double
      type(c_ptr), value :: distribution
      real(c_double), intent(out) :: r_min, r_max
      integer(c_int) :: code
    end function quenlite_distribution_support

    ! Population requests.
    function quenlite_population_request_create(request) result(code) &
        bind(c, name="quenlite_population_request_create")
      import :: c_int, c_ptr
      type(c_ptr), intent(out) :: request
      integer(c_int) :: code
    end function quenlite_population_request_create

    subroutine quenlite_population_request_destroy(request) bind(c, name="quenlite_population_request_destroy")
      import :: c_ptr
      type(c_ptr), value :: request
    end subroutine quenlite_population_request_destroy

    function quenlite_population_set_wavelengths(request, count, wavelength) result(code) &
        bind(c, name="quenlite_population_set_wavelengths")
      import :: c_int, c_long, c_ptr, c_double
      type(c_ptr), value :: request
      integer(c_long), value :: count
      real(c_double), intent(in) :: wavelength(*)
      integer(c_int) :: code
    end function quenlite_population_set_wavelengths

    function quenlite_population_add_component(request, distribution, count, m_re, m_im, number_fraction) &
        result(code) bind(c, name="quenlite_population_add_component")
      import :: c_int, c_long, c_ptr, c_double
      type(c_ptr), value :: request, distribution
      integer(c_long), value :: count
      real(c_double), intent(in) :: m_re(*), m_im(*)
      real(c_double), value :: number_fraction
      integer(c_int) :: code
    end function quenlite_population_add_component

    function quenlite_population_clear_components(request) result(code) &
        bind(c, name="quenlite_population_clear_components")
      import :: c_int, c_ptr
      type(c_ptr), value :: request
      integer(c_int) :: code
    end function quenlite_population_clear_components

    function quenlite_population_set_angles(request, count, degrees) result(code) &
        bind(c, name="quenlite_population_set_angles")
      import :: c_int, c_long, c_ptr, c_double
      type(c_ptr), value :: request
      integer(c_long), value :: count
      real(c_double), intent(in) :: degrees(*)
      integer(c_int) :: code
    end function quenlite_population_set_angles

    function quenlite_population_set(request, option, value) result(code) bind(c, name="quenlite_population_set")
      import :: c_int, c_ptr, c_double
      type(c_ptr), value :: request
      integer(c_int), value :: option
      real(c_double), value :: value
      integer(c_int) :: code
    end function quenlite_population_set

    ! Population results.
    function quenlite_population_result_create(result) result(code) &
        bind(c, name="quenlite_population_result_create")
      import :: c_int, c_ptr
      type(c_ptr), intent(out) :: result
      integer(c_int) :: code
    end function quenlite_population_result_create

    subroutine quenlite_population_result_destroy(result) bind(c, name="quenlite_population_result_destroy")
      import :: c_ptr
      type(c_ptr), value :: result
    end subroutine quenlite_population_result_destroy

    ! Returns the number of wavelengths that did not converge, or a negative code.
    function quenlite_population(request, result) result(code) bind(c, name="quenlite_population")
      import :: c_int, c_ptr
      type(c_ptr), value :: request, result
      integer(c_int) :: code
    end function quenlite_population

    function quenlite_population_result_wavelengths(result) result(count) &
        bind(c, name="quenlite_population_result_wavelengths")
      import :: c_long, c_ptr
      type(c_ptr), value :: result
      integer(c_long) :: count
    end function quenlite_population_result_wavelengths

    function quenlite_population_result_size(result, quantity) result(count) &
        bind(c, name="quenlite_population_result_size")
      import :: c_int, c_long, c_ptr
      type(c_ptr), value :: result
      integer(c_int), value :: quantity
      integer(c_long) :: count
    end function quenlite_population_result_size

    ! values and errors are optional (leave errors out for the values alone).
    function quenlite_population_result_get(result, quantity, values, errors) result(code) &
        bind(c, name="quenlite_population_result_get")
      import :: c_int, c_ptr, c_double
      type(c_ptr), value :: result
      integer(c_int), value :: quantity
      real(c_double), intent(out), optional :: values(*), errors(*)
      integer(c_int) :: code
    end function quenlite_population_result_get

    function quenlite_population_result_status(result, wavelength) result(code) &
        bind(c, name="quenlite_population_result_status")
      import :: c_int, c_long, c_ptr
      type(c_ptr), value :: result
      integer(c_long), value :: wavelength
      integer(c_int) :: code
    end function quenlite_population_result_status

    function quenlite_population_result_message(result) result(text) &
        bind(c, name="quenlite_population_result_message")
      import :: c_ptr
      type(c_ptr), value :: result
      type(c_ptr) :: text
    end function quenlite_population_result_message

    function quenlite_population_bulk(result, quantity, number_concentration, scale, values, errors) result(code) &
        bind(c, name="quenlite_population_bulk")
      import :: c_int, c_ptr, c_double
      type(c_ptr), value :: result
      integer(c_int), value :: quantity
      real(c_double), value :: number_concentration, scale
      real(c_double), intent(out), optional :: values(*), errors(*)
      integer(c_int) :: code
    end function quenlite_population_bulk

    ! Units as null-terminated strings, for example "um" // c_null_char.
    function quenlite_bulk_scale(length_unit, concentration_unit, coefficient_unit, scale) result(code) &
        bind(c, name="quenlite_bulk_scale")
      import :: c_int, c_char, c_double
      character(kind=c_char), intent(in) :: length_unit(*), concentration_unit(*), coefficient_unit(*)
      real(c_double), intent(out) :: scale
      integer(c_int) :: code
    end function quenlite_bulk_scale
  end interface

contains

  ! The plain-words description of a status code, or of a string the
  ! library returns, as a Fortran string.
  function status_message(status) result(message)
    integer(c_int), intent(in) :: status
    character(len=:), allocatable :: message
    message = from_c_string(quenlite_status_text(status))
  end function status_message

  ! The description of the first wavelength of result that did not
  ! converge, or "".
  function population_message(result) result(message)
    type(c_ptr), intent(in) :: result
    character(len=:), allocatable :: message
    message = from_c_string(quenlite_population_result_message(result))
  end function population_message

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
