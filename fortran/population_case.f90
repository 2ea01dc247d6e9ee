! A small absorbing aerosol through the module: a lognormal of number
! median radius 0.02 um and geometric standard deviation 1.6, truncated at
! seven of its standard deviations in ln r, at 0.55 um with m = 1.5 + 0.01i,
! against a dense integration of the library's own spheres (3.2 million
! radii, trapezoids in ln r, converged to 1e-9): c_ext 5.5091214e-05,
! c_sca 3.7308317e-05, c_back 3.6403199e-05 um^2, g 0.17713478. Each value
! must lie within its own error estimate of the reference, and the
! estimate within the tolerance; the first moment is g again.
program population_case
  use, intrinsic :: iso_c_binding, only: c_double, c_int, c_long, c_ptr, c_null_char
  use quenlite
  implicit none
  type(c_ptr) :: d, request, result
  real(c_double), parameter :: reference(4) = [5.5091213991e-05_c_double, 3.7308317232e-05_c_double, &
                                                3.6403198705e-05_c_double, 0.17713478483_c_double]
  integer(c_int), parameter :: quantities(4) = [QUENLITE_C_EXT, QUENLITE_C_SCA, QUENLITE_C_BACK, QUENLITE_G]
  real(c_double) :: value(1), error(1), moments(4), moment_errors(4), scale, b_ext(1)
  real(c_double) :: m_re(1) = [1.5_c_double], m_im(1) = [0.01_c_double], wavelength(1) = [0.55_c_double]
  integer(c_int) :: code, i
  logical :: ok

  ok = quenlite_distribution_create(d) == 0
  ok = ok .and. quenlite_distribution_add_mode(d, QUENLITE_LOGNORMAL, [0.02_c_double, 1.6_c_double], 2_c_int, &
                                                0.02_c_double / 1.6_c_double**7, 0.02_c_double * 1.6_c_double**7, &
                                                1.0_c_double) == 0
  ok = ok .and. quenlite_population_request_create(request) == 0
  ok = ok .and. quenlite_population_set_wavelengths(request, 1_c_long, wavelength) == 0
  ok = ok .and. quenlite_population_add_component(request, d, 1_c_long, m_re, m_im, 1.0_c_double) == 0
  ok = ok .and. quenlite_population_set(request, QUENLITE_OPTION_MOMENTS, 4.0_c_double) == 0
  ok = ok .and. quenlite_population_result_create(result) == 0
  code = quenlite_population(request, result)
  if (code /= 0) print '(a, i0, a, a)', "quenlite_population: ", code, " ", population_message(result)
  ok = ok .and. code == 0

  do i = 1, 4
    ok = ok .and. quenlite_population_result_get(result, quantities(i), value, error) == 0
    print '(a, i0, a, es14.7, a, es8.1)', "quantity ", quantities(i), ": ", value(1), " +- ", error(1)
    ok = ok .and. abs(value(1) - reference(i)) <= error(1) .and. error(1) <= 1e-4_c_double * reference(i)
  end do
  ok = ok .and. quenlite_population_result_get(result, QUENLITE_MOMENTS, moments, moment_errors) == 0
  ok = ok .and. abs(moments(1) - 1.0_c_double) <= epsilon(1.0_c_double) &
       .and. abs(moments(2) - reference(4)) <= moment_errors(2) + 1e-4_c_double
  ! The library's own error of qsca at these radii (x about 0.03 ... 6,
  ! |m - 1| = 0.5) is on the accuracy map, far below the tolerance.
  ok = ok .and. quenlite_population_result_size(result, QUENLITE_LIBRARY_ERROR) == 1
  ok = ok .and. quenlite_population_result_get(result, QUENLITE_LIBRARY_ERROR, value, error) == 0
  print '(a, es8.1)', "library error: ", value(1)
  ok = ok .and. value(1) > 0.0_c_double .and. value(1) <= 1e-5_c_double .and. error(1) <= 0.0_c_double
  ! 1e3 particles per cm^3 of cross section c um^2 extinguish 1e3 c Mm^-1.
  ok = ok .and. quenlite_bulk_scale("um" // c_null_char, "cm-3" // c_null_char, "Mm-1" // c_null_char, scale) == 0
  ok = ok .and. quenlite_population_bulk(result, QUENLITE_C_EXT, 1e3_c_double, scale, b_ext) == 0
  ok = ok .and. abs(b_ext(1) - 1e3_c_double * reference(1)) <= 1e3_c_double * 1e-4_c_double * reference(1)
  ! A bad option is refused by name.
  code = quenlite_population_set(request, QUENLITE_OPTION_RTOL, 10.0_c_double)
  ok = ok .and. code == -149

  call quenlite_population_result_destroy(result)
  call quenlite_population_request_destroy(request)
  call quenlite_distribution_destroy(d)
  if (.not. ok) then
    print '(a)', "FAILED"
    error stop 1
  end if
  print '(a)', "population within its error estimate of the dense reference"
end program population_case
