// The floating-point environment a computation of the library runs in,
// whatever the host has set: rounding to nearest, no flushing of subnormals
// to zero, every exception masked. The library's bits are defined in that
// environment only; a host that rounds downward, flushes subnormals, or
// traps on overflow (as Fortran programs built with trapping do) would
// otherwise change results or be killed by a rejected request's arithmetic.
//
// On x86-64 all of the library's arithmetic, and the C library's
// pow and atan, run in SSE registers, so the whole environment is the one
// MXCSR control and status word: saving, setting and restoring it costs a
// few cycles. Restoring it also puts back the host's sticky exception flags,
// so the library's own inexact or overflow flags never reach the host.
// Elsewhere the C99 <fenv.h> calls do the same, at their own cost.
#ifndef QUENLITE_FP_ENVIRONMENT_H
#define QUENLITE_FP_ENVIRONMENT_H

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace quenlite {

#if defined(__x86_64__) || defined(_M_X64)

// MXCSR at power-on: all six exceptions masked (bits 7-12), round to
// nearest (bits 13-14 clear), flush-to-zero (bit 15) and
// denormals-are-zero (bit 6) off, no flag raised.
constexpr unsigned kDefinedMxcsr = 0x1F80u;

class DefinedFpEnvironment {
public:
    DefinedFpEnvironment() : host_(_mm_getcsr())
    {
        if (host_ != kDefinedMxcsr) {
            _mm_setcsr(kDefinedMxcsr);
        }
    }
    ~DefinedFpEnvironment() { _mm_setcsr(host_); }
    DefinedFpEnvironment(const DefinedFpEnvironment&) = delete;
    DefinedFpEnvironment& operator=(const DefinedFpEnvironment&) = delete;

private:
    unsigned host_;
};

#else

class DefinedFpEnvironment {
public:
    DefinedFpEnvironment()
    {
        std::feholdexcept(&host_);
        std::fesetround(FE_TONEAREST);
    }
    ~DefinedFpEnvironment() { std::fesetenv(&host_); }
    DefinedFpEnvironment(const DefinedFpEnvironment&) = delete;
    DefinedFpEnvironment& operator=(const DefinedFpEnvironment&) = delete;

private:
    std::fenv_t host_;
};

#endif

}  // namespace quenlite

#endif
