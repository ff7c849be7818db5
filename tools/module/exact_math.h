#pragma once

#include <cstdint>

// Arithmetic the instruments are synthesised with. Built from +, -, *, / and floor
// only, so that every IEEE machine computes the same bits and the module comes out
// byte for byte the same wherever it is made, whatever the maths library.
namespace module {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

double Sine(double radians);
double Exp(double x);
// Smooth saturation: about x for small x, approaching ±1.
double Saturate(double x);
// 2 to the power semitones / 12.
double SemitoneRatio(double semitones);

// The noise source: a 32-bit xorshift generator with a fixed seed.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  double Next();

 private:
  std::uint32_t state_;
};

// One-pole low-pass filter with its corner given in hertz at a sample rate.
class LowPass {
 public:
  LowPass(double corner_hz, double rate_hz);
  double Step(double x) {
    y_ += a_ * (x - y_);
    return y_;
  }

 private:
  double a_;
  double y_ = 0.0;
};

// One-pole high-pass filter: the input less its low-passed part.
class HighPass {
 public:
  HighPass(double corner_hz, double rate_hz) : low_(corner_hz, rate_hz) {}
  double Step(double x) { return x - low_.Step(x); }

 private:
  LowPass low_;
};

}  // namespace module
