#include "instruments.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "exact_math.h"

namespace module {
namespace {

// Sample lengths in bytes: together with the patterns they fill the module's
// 18,544 bytes.
constexpr std::size_t kKickLength = 1600;
constexpr std::size_t kSnareLength = 2500;
constexpr std::size_t kHatLength = 2300;
constexpr std::size_t kBassLength = 2600;
constexpr std::size_t kLeadLength = 4656;  // a whole number of paragraphs: it ends the file

// The rates the drums are written for: the kick at its note, snare and hat at
// C-5.
constexpr double kDrumRateC5 = 2.0 * kC4RateHz;
const double kKickRate = kC4RateHz * SemitoneRatio(kKickNote - 48);

// 1 at the start of the last `fraction` of the sample, falling smoothly to exactly
// 0 at its last value, so that every sample ends in silence without a click.
double EndFade(std::size_t i, std::size_t length, double fraction) {
  const double start = static_cast<double>(length - 1) * (1.0 - fraction);
  const double at = static_cast<double>(i);
  if (at <= start) return 1.0;
  const double s = (at - start) / (static_cast<double>(length - 1) - start);
  return 1.0 - s * s * (3.0 - 2.0 * s);
}

// How many times the sample rate the bass and the lead are synthesised at, so
// that the harmonics their saturation adds can be filtered off before they fold
// back into the sample's band.
constexpr int kOversample = 4;

// Soft saturation of an oversampled wave scaled to peak 1 by `drive`, then a
// windowed-sinc low-pass just under the final band and every kOversample-th
// value: a louder sustain for the same peak, without aliasing.
std::vector<double> DriveAndDecimate(const std::vector<double>& wave, double drive) {
  double peak = 0.0;
  for (double v : wave) peak = std::fmax(peak, std::fabs(v));
  std::vector<double> driven(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) driven[i] = Saturate(drive * wave[i] / peak);

  constexpr int kHalfTaps = 8 * kOversample;
  const double cutoff = 0.45 / kOversample;  // in cycles per oversampled value
  std::vector<double> taps(2 * kHalfTaps + 1);
  double sum = 0.0;
  for (int k = -kHalfTaps; k <= kHalfTaps; ++k) {
    const double sinc = k == 0 ? 2.0 * cutoff : Sine(kTwoPi * cutoff * k) / (kPi * k);
    const double w = kPi * (k + kHalfTaps) / kHalfTaps;  // Blackman window over 0..2pi
    const double window = 0.42 - 0.5 * Sine(w + kPi / 2) + 0.08 * Sine(2 * w + kPi / 2);
    taps[k + kHalfTaps] = sinc * window;
    sum += taps[k + kHalfTaps];
  }
  std::vector<double> out(wave.size() / kOversample);
  for (std::size_t i = 0; i < out.size(); ++i) {
    double acc = 0.0;
    for (int k = -kHalfTaps; k <= kHalfTaps; ++k) {
      const long at = static_cast<long>(i * kOversample) + k;
      if (at >= 0 && at < static_cast<long>(driven.size())) acc += taps[k + kHalfTaps] * driven[at];
    }
    out[i] = acc / sum;
  }
  return out;
}

// Applies EndFade to a whole wave.
std::vector<double> FadeEnd(std::vector<double> wave, double fraction) {
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] *= EndFade(i, wave.size(), fraction);
  return wave;
}

// Takes off what a wave holds below a few hertz, so that the sample has no DC
// offset: a one-pole high-pass run forwards, then backwards, which leaves no
// phase shift, then the mean that remains.
std::vector<double> RemoveDc(std::vector<double> wave, double rate_hz) {
  for (int pass = 0; pass < 2; ++pass) {
    HighPass dc(4.0, rate_hz);
    for (double& v : wave) v = dc.Step(v);
    std::vector<double> reversed(wave.rbegin(), wave.rend());
    wave = reversed;
  }
  double mean = 0.0;
  for (double v : wave) mean += v;
  mean /= static_cast<double>(wave.size());
  for (double& v : wave) v -= mean;
  return wave;
}

// Scales to a peak of `level` times 124 around 128 and rounds once to unsigned
// 8-bit. Nothing reaches 0 or 255, so no value is clipped.
std::vector<std::uint8_t> ToUnsigned8(const std::vector<double>& wave, double level = 1.0) {
  double peak = 0.0;
  for (double v : wave) peak = std::fmax(peak, std::fabs(v));
  if (peak == 0.0) throw std::logic_error("silent instrument");
  std::vector<std::uint8_t> out(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(
        128 + static_cast<int>(std::floor(wave[i] / peak * 124.0 * level + 0.5)));
  }
  return out;
}

// A sine whose pitch falls from about 400 Hz to 46 Hz in 40 ms, below the
// bass's lowest root (D, 73 Hz), holding its body for the 100 ms after the
// hit, under a click of bright noise and a 1.6 kHz tick in its first few
// milliseconds. The toms are the same drum played higher.
std::vector<double> Kick() {
  std::vector<double> wave(kKickLength);
  Noise noise(0x6b1c4d01u);
  HighPass click_low_cut(1500.0, kKickRate);
  double phase = 0.0;
  double tick_phase = 0.0;
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / kKickRate;
    const double freq = 46.0 + 110.0 * Exp(-t / 0.02) + 250.0 * Exp(-t / 0.003);
    phase += kTwoPi * freq / kKickRate;
    tick_phase += kTwoPi * 1600.0 / kKickRate;
    const double body = Sine(phase) * Exp(-t / 0.07);
    const double click =
        (1.4 * click_low_cut.Step(noise.Next()) + 0.6 * Sine(tick_phase)) * Exp(-t / 0.004);
    wave[i] = Saturate(2.0 * (body + click));
  }
  return FadeEnd(RemoveDc(wave, kKickRate), 0.25);
}

// A falling two-mode drum tone under a band of noise with a longer tail.
std::vector<double> Snare() {
  std::vector<double> wave(kSnareLength);
  Noise noise(0x2f9e8a37u);
  HighPass low_cut(900.0, kDrumRateC5);
  LowPass high_cut(6500.0, kDrumRateC5);
  double phase_a = 0.0;
  double phase_b = 0.0;
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / kDrumRateC5;
    const double sweep = Exp(-t / 0.012);
    phase_a += kTwoPi * (180.0 + 80.0 * sweep) / kDrumRateC5;
    phase_b += kTwoPi * (332.0 + 90.0 * sweep) / kDrumRateC5;
    const double tone =
        (0.75 * Sine(phase_a) * Exp(-t / 0.045) + 0.3 * Sine(phase_b) * Exp(-t / 0.025));
    const double band = high_cut.Step(low_cut.Step(noise.Next()));
    const double hiss = band * (1.6 * Exp(-t / 0.055) + 0.35 * Exp(-t / 0.14));
    const double attack = t < 0.0008 ? t / 0.0008 : 1.0;
    wave[i] = Saturate(1.4 * attack * (tone + hiss));
  }
  return FadeEnd(RemoveDc(wave, kDrumRateC5), 0.2);
}

// High-passed noise and six inharmonic square waves, a sharp first strike
// and a ringing tail: played at its own rate, an open hat; an octave up and
// cut after two ticks (the score's closed hat), a short closed one.
std::vector<double> Hat() {
  std::vector<double> wave(kHatLength);
  Noise noise(0x51d0a3c5u);
  HighPass cut_a(3200.0, kDrumRateC5);
  HighPass cut_b(4800.0, kDrumRateC5);
  const double metal_hz[] = {317.0, 465.0, 531.0, 637.0, 829.0, 1051.0};
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / kDrumRateC5;
    double metal = 0.0;
    for (double hz : metal_hz) {
      const double cycles = hz * 7.3 * t;
      metal += (cycles - std::floor(cycles)) < 0.5 ? 1.0 : -1.0;
    }
    const double raw = 0.65 * noise.Next() + 0.07 * metal;
    const double bright = cut_b.Step(cut_a.Step(raw));
    const double env = 0.6 * Exp(-t / 0.02) + 0.4 * Exp(-t / 0.09);
    const double attack = t < 0.0005 ? t / 0.0005 : 1.0;
    wave[i] = bright * env * attack;
  }
  return FadeEnd(RemoveDc(wave, kDrumRateC5), 0.3);
}

// A sawtooth built from its harmonics under a closing resonant low-pass, driven
// into soft saturation: a synth bass that opens bright and settles. Its
// fundamental is held at 0.3 of a sawtooth's: the ear hears the root from the
// harmonics, and the low end below 120 Hz is left to the kick.
std::vector<double> Bass() {
  std::vector<double> wave(kBassLength * kOversample);
  const double rate = kC4RateHz * kOversample;
  const double f0 = 440.0 * SemitoneRatio(kBassPitchAtC4 - 69);
  const int harmonics = static_cast<int>(kC4RateHz / 2.0 / f0);
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase = kTwoPi * f0 * static_cast<double>(i) / rate;
    const double cutoff = 520.0 + 2600.0 * Exp(-t / 0.05);
    double x = 0.0;
    for (int n = 1; n <= harmonics; ++n) {
      const double r = n * f0 / cutoff;
      const double r2 = r * r;
      const double peak = (r - 1.0) / 0.22;
      const double weight = (1.0 + 0.9 * Exp(-peak * peak)) / std::sqrt(1.0 + r2 * r2);
      // Spread phases keep the harmonics from peaking together: the same tone
      // with a lower crest, so it needs less headroom in the mix.
      x += (n == 1 ? 0.3 : 1.0) * weight / n * Sine(n * phase + kPi * n * n / harmonics);
    }
    const double attack = t < 0.004 ? t / 0.004 : 1.0;
    const double env = attack * (0.7 + 0.3 * Exp(-t / 0.07));
    wave[i] = x * env;
  }
  return FadeEnd(RemoveDc(DriveAndDecimate(wave, 2.8), kC4RateHz), 0.35);
}

// One oscillator, a sawtooth and a pulse of width 0.3 summed harmonic by
// harmonic (one phase, so nothing cancels), its harmonics around the fourth
// lifted for a bright, vocal edge, a 3 ms attack, a vibrato of 12 cents each
// way that begins after 120 ms, and soft saturation. Started some way in
// (sample offset), it lacks the bright start: the softer second voice.
std::vector<double> Lead() {
  std::vector<double> wave(kLeadLength * kOversample);
  const double rate = kC4RateHz * kOversample;
  const double f0 = 440.0 * SemitoneRatio(kLeadPitchAtC4 - 69);
  const int harmonics = static_cast<int>(kC4RateHz / 2.0 / (f0 * 1.01));
  const double pulse_width = 0.3;
  double phase = 0.0;
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double vibrato_depth = t < 0.12 ? 0.0 : (t < 0.3 ? (t - 0.12) / 0.18 : 1.0) * 0.12;
    const double vibrato = SemitoneRatio(vibrato_depth * Sine(kTwoPi * 5.5 * t));
    phase += kTwoPi * f0 * vibrato / rate;
    double x = 0.0;
    for (int n = 1; n <= harmonics; ++n) {
      const double lift = (n - 4.5) / 2.0;
      const double shape = (0.55 + 0.45 * Sine(kPi * n * pulse_width)) / n;
      x += shape * (1.0 + 1.2 * Exp(-lift * lift)) * Exp(-t * (n - 1) * 0.25) * Sine(n * phase);
    }
    const double attack = t < 0.003 ? t / 0.003 : 1.0;
    const double env = attack * (0.6 + 0.4 * Exp(-t / 0.25));
    wave[i] = x * env;
  }
  return FadeEnd(RemoveDc(DriveAndDecimate(wave, 2.6), kC4RateHz), 0.3);
}

}  // namespace

std::array<Instrument, kSlotCount> MakeInstruments() {
  std::array<Instrument, kSlotCount> slots;
  slots[kKick - 1] = {"kick", "KICK.SMP", kDefaultVolume[kKick - 1], ToUnsigned8(Kick())};
  slots[kSnare - 1] = {"snare", "SNARE.SMP", kDefaultVolume[kSnare - 1], ToUnsigned8(Snare())};
  slots[kHat - 1] = {"hat", "HAT.SMP", kDefaultVolume[kHat - 1], ToUnsigned8(Hat())};
  slots[kBass - 1] = {"synth bass", "BASS.SMP", kDefaultVolume[kBass - 1],
                      ToUnsigned8(Bass(), 0.9)};
  slots[kLead - 1] = {"lead", "LEAD.SMP", kDefaultVolume[kLead - 1], ToUnsigned8(Lead())};
  return slots;
}

}  // namespace module
