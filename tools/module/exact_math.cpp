#include "exact_math.h"

#include <cmath>

namespace module {

double Sine(double radians) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2] with sin(pi - x) = sin(x).
  double x = radians - kTwoPi * std::floor(radians / kTwoPi + 0.5);
  if (x > kPi / 2) {
    x = kPi - x;
  } else if (x < -kPi / 2) {
    x = -kPi - x;
  }
  // Taylor series to x^19: the error stays below 1e-15 on this interval.
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int k = 1; k <= 9; ++k) {
    term *= -x2 / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  return sum;
}

double Exp(double x) {
  // exp(x) = exp(x / 2^k)^(2^k), with |x / 2^k| <= 1/2 for the series.
  int halvings = 0;
  while (x > 0.5 || x < -0.5) {
    x /= 2.0;
    ++halvings;
  }
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 18; ++k) {
    term *= x / k;
    sum += term;
  }
  for (int i = 0; i < halvings; ++i) sum *= sum;
  return sum;
}

double Saturate(double x) {
  // tanh(x), from the exponential of a negative number only.
  const double e = Exp(-2.0 * (x < 0 ? -x : x));
  const double t = (1.0 - e) / (1.0 + e);
  return x < 0 ? -t : t;
}

double SemitoneRatio(double semitones) {
  // ln 2 / 12, to 17 significant digits.
  return Exp(semitones * 0.057762265046662105);
}

double Noise::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return static_cast<double>(state_) / 2147483648.0 - 1.0;
}

LowPass::LowPass(double corner_hz, double rate_hz) : a_(1.0 - Exp(-kTwoPi * corner_hz / rate_hz)) {}

}  // namespace module
