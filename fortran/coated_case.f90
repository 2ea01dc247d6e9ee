! A soot core (x = 0.75, m = 1.75 + 0.625i) in a sulfate shell (x = 2,
! m = 1.5) through the module, against its exact efficiencies (qext
! 1.891567, qsca 1.605602, qback 0.329963, g 0.616773), beside a rejected
! sphere whose core is larger than its shell; and the same sphere at the
! cosines 1, 0 and -1, which must give the grid's bits.
program coated_case
  use, intrinsic :: iso_c_binding, only: c_double, c_float, c_int, c_long
  use, intrinsic :: iso_fortran_env, only: int32
  use quenlite
  implicit none
  real(c_float) :: x(2, 2), m_re(2, 2), m_im(2, 2), qext(2), qsca(2), qback(2), g(2)
  real(c_float) :: s1r(3, 2), s1i(3, 2), s2r(3, 2), s2i(3, 2)
  real(c_float) :: t1r(3), t1i(3), t2r(3), t2i(3), text(1), tsca(1), tback(1), tg(1)
  real(c_double) :: mu(3) = [1.0_c_double, 0.0_c_double, -1.0_c_double]
  integer(c_int) :: status(2), rejected
  logical :: ok

  x(:, 1) = [0.75_c_float, 2.0_c_float]
  x(:, 2) = [3.0_c_float, 2.0_c_float]
  m_re = reshape([1.75_c_float, 1.5_c_float, 1.75_c_float, 1.5_c_float], [2, 2])
  m_im = reshape([0.625_c_float, 0.0_c_float, 0.625_c_float, 0.0_c_float], [2, 2])
  rejected = quenlite_layered_spheres(2_c_long, 2_c_int, x, m_re, m_im, 2_c_int, qext, qsca, qback, g, &
                                      s1r, s1i, s2r, s2i, status, 0_c_int)
  print '(a, 4f10.6)', "coated qext qsca qback g", qext(1), qsca(1), qback(1), g(1)
  print '(a, i0, a, a)', "sphere 2: status ", status(2), ", ", status_message(status(2))

  ok = rejected == 1 .and. status(1) == QUENLITE_OK .and. status(2) == QUENLITE_LAYER_SIZES_DECREASING
  ok = ok .and. abs(qext(1) - 1.8915672) < 2e-6 .and. abs(qsca(1) - 1.6056018) < 2e-6 &
       .and. abs(qback(1) - 0.3299632) < 2e-6 .and. abs(g(1) - 0.6167734) < 2e-6

  rejected = quenlite_layered_spheres_at(1_c_long, 2_c_int, x, m_re, m_im, 3_c_long, mu, text, tsca, tback, tg, &
                                         t1r, t1i, t2r, t2i, threads=1_c_int)
  ok = ok .and. rejected == 0 .and. same_bits([text, tsca, tback, tg], [qext(1), qsca(1), qback(1), g(1)])
  ok = ok .and. same_bits(t1r, s1r(:, 1)) .and. same_bits(t2i, s2i(:, 1))

  if (.not. ok) then
    print '(a)', "FAILED"
    error stop 1
  end if
  print '(a)', "coated sphere as exact, same bits at the cosines"

contains

  logical function same_bits(a, b)
    real(c_float), intent(in) :: a(:), b(:)
    same_bits = all(transfer(a, [0_int32]) == transfer(b, [0_int32]))
  end function same_bits
end program coated_case
