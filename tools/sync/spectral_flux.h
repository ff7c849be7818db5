#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// The spectral measures the sound tools share: an FFT, and the spectral flux
// the onsets are found in.
namespace audio {

// In-place radix-2 FFT; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& x);

inline constexpr std::size_t kFluxHop = 128;

// Spectral flux: 1024-point Hann frames every kFluxHop samples (frame f is
// centred on sample f * kFluxHop); the rise of each bin's log magnitude,
// log(1 + 100 |X|), from three frames before, summed over the bins where it
// rises.
std::vector<double> SpectralFlux(const std::vector<float>& mono);

}  // namespace audio
