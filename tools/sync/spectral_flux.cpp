/*
 * Turns mono sound into one onset strength per hop: windowed frames go through the in-place FFT,
 * their log magnitudes are stored, and a second pass compares frames.
 */
#include "spectral_flux.h"

#include <algorithm>
#include <cmath>

namespace audio {

void Fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  // Puts x in bit-reversed order, which the in-place passes below need; j counts with its carry
  // running down from the top bit, so for n = 8, i = 3 gives j = 6. Testing i < j swaps each pair
  // only once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * M_PI / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = x[i + k];
        const std::complex<double> b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
}

std::vector<double> SpectralFlux(const std::vector<float>& mono) {
  constexpr std::size_t kSize = 1024;
  constexpr std::size_t kLag = 3;
  std::vector<double> window(kSize);
  double window_sum = 0;
  for (std::size_t i = 0; i < kSize; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kSize);
    window_sum += window[i];
  }
  const std::size_t frames = mono.size() / kFluxHop + 1;
  std::vector<std::vector<float>> spectra(frames);
  std::vector<std::complex<double>> x(kSize);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t i = 0; i < kSize; ++i) {
      // Signed, because frame 0 starts at sample -512; positions outside the sound read as zero.
      const long at = static_cast<long>(f * kFluxHop + i) - static_cast<long>(kSize / 2);
      const double v = at >= 0 && at < static_cast<long>(mono.size()) ? mono[at] : 0.0;
      x[i] = v * window[i];
    }
    Fft(x);
    spectra[f].resize(kSize / 2);
    for (std::size_t k = 0; k < kSize / 2; ++k) {
      // Scaling by 2 / window_sum makes a full-scale sine centred on a bin read 1, stored as
      // log(101), about 4.6.
      spectra[f][k] = static_cast<float>(std::log1p(100.0 * 2.0 * std::abs(x[k]) / window_sum));
    }
  }
  std::vector<double> flux(frames, 0.0);
  // Earlier frames have no frame kLag back, so their flux stays 0.
  for (std::size_t f = kLag; f < frames; ++f) {
    double sum = 0;
    for (std::size_t k = 1; k < kSize / 2; ++k) {
      sum += std::max(0.0f, spectra[f][k] - spectra[f - kLag][k]);
    }
    flux[f] = sum;
  }
  return flux;
}

}  // namespace audio
