! Computes x = 1, m = 1.5 on two angles through mie and through the batch
! library and checks both against the known values (qext = qsca = 0.215097,
! qback = 0.186586, g = 0.198942) and against each other, bit for bit.
program known_case
  use, intrinsic :: iso_c_binding, only: c_float, c_int, c_long
  use, intrinsic :: iso_fortran_env, only: int32
  use quenlite
  implicit none
  real(c_float) :: qsca, qext, qback, g, s1r(3), s1i(3), s2r(3), s2i(3)
  real(c_float) :: x(2), m_re(2), m_im(2), bext(2), bsca(2), bback(2), bg(2)
  real(c_float) :: a1(3, 2), a2(3, 2), a3(3, 2), a4(3, 2)
  integer(c_int) :: status(2), rejected
  logical :: ok

  call mie(2_c_int, 1.0_c_float, 1.5_c_float, 0.0_c_float, qsca, qext, qback, g, s1r, s1i, s2r, s2i)
  print '(a, 4f10.6)', "mie   qext qsca qback g", qext, qsca, qback, g

  x = [1.0_c_float, -1.0_c_float]
  m_re = 1.5_c_float
  m_im = 0.0_c_float
  rejected = quenlite_spheres(2_c_long, x, m_re, m_im, 2_c_int, bext, bsca, bback, bg, a1, a2, a3, a4, status, 0_c_int)
  print '(a, 4f10.6)', "batch qext qsca qback g", bext(1), bsca(1), bback(1), bg(1)
  print '(a, i0, a, a)', "sphere 2: status ", status(2), ", ", status_message(status(2))

  ok = abs(qext - 0.215097) < 1e-6 .and. abs(qsca - 0.215097) < 1e-6 .and. abs(qback - 0.186586) < 1e-6 &
       .and. abs(g - 0.198942) < 1e-6
  ok = ok .and. rejected == 1 .and. status(1) == QUENLITE_OK .and. status(2) == QUENLITE_SIZE_NOT_POSITIVE_FINITE
  ok = ok .and. same_bits([bext(1), bsca(1), bback(1), bg(1)], [qext, qsca, qback, g])
  ok = ok .and. same_bits(a1(:, 1), s1r) .and. same_bits(a2(:, 1), s1i) .and. same_bits(a3(:, 1), s2r) &
       .and. same_bits(a4(:, 1), s2i)

  ! Efficiencies alone: the amplitude arrays and status left out.
  bext = -1
  rejected = quenlite_spheres(1_c_long, x, m_re, m_im, 2_c_int, bext, bsca, bback, bg, threads=1_c_int)
  ok = ok .and. rejected == 0 .and. same_bits(bext(1:1), [qext])

  if (.not. ok) then
    print '(a)', "FAILED"
    error stop 1
  end if
  print '(a)', "same bits through both libraries"

contains

  logical function same_bits(a, b)
    real(c_float), intent(in) :: a(:), b(:)
    same_bits = all(transfer(a, [0_int32]) == transfer(b, [0_int32]))
  end function same_bits
end program known_case
