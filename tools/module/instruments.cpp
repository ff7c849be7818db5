#include "instruments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "exact_math.h"

namespace module {
namespace {

// Sample lengths in bytes: together with the patterns they fill the module's
// 18,544 bytes.
constexpr std::size_t kKickLength = 2400;
constexpr std::size_t kSnareLength = 2600;
constexpr std::size_t kHatLength = 2000;
// The bass and the lead: an attack, then a loop, each whole cycles; the lead's
// length is a whole number of paragraphs, so that it ends the file.
constexpr std::size_t kBassAttack = 1920, kBassLoop = 64;
constexpr std::size_t kLeadAttack = 1024, kLeadLoop = 2048;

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

// A sine whose pitch falls from about 670 Hz to 52 Hz in 60 ms, below the
// bass's lowest root (D, 73 Hz), its body held for 190 ms and driven into a
// soft clip (the harmonics that let small speakers carry it), under a short
// click of bright noise and a 1.6 kHz tick. The toms are the same drum played
// higher.
std::vector<double> Kick() {
  std::vector<double> wave(kKickLength);
  Noise noise(0x6b1c4d01u);
  HighPass click_low_cut(1500.0, kKickRate);
  double phase = 0.0;
  double tick_phase = 0.0;
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / kKickRate;
    const double freq = 52.0 + 120.0 * Exp(-t / 0.03) + 500.0 * Exp(-t / 0.004);
    phase += kTwoPi * freq / kKickRate;
    tick_phase += kTwoPi * 1600.0 / kKickRate;
    const double body = Sine(phase) * (0.35 * Exp(-t / 0.03) + 0.65 * Exp(-t / 0.13));
    const double click =
        (1.6 * click_low_cut.Step(noise.Next()) + 0.8 * Sine(tick_phase)) * Exp(-t / 0.004);
    const double attack = t < 0.0004 ? t / 0.0004 : 1.0;  // no step at the start
    wave[i] = Saturate(2.4 * attack * (body + click));
  }
  return FadeEnd(RemoveDc(wave, kKickRate), 0.3);
}

// A falling two-mode drum tone, its body, under a band of noise that dies
// away in 150 ms and a crack of bright noise in its first milliseconds.
std::vector<double> Snare() {
  std::vector<double> wave(kSnareLength);
  Noise noise(0x2f9e8a37u);
  HighPass low_cut(900.0, kDrumRateC5);
  LowPass high_cut(6500.0, kDrumRateC5);
  HighPass crack_cut(3000.0, kDrumRateC5);
  double phase_a = 0.0;
  double phase_b = 0.0;
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / kDrumRateC5;
    const double sweep = Exp(-t / 0.012);
    phase_a += kTwoPi * (185.0 + 90.0 * sweep) / kDrumRateC5;
    phase_b += kTwoPi * (332.0 + 90.0 * sweep) / kDrumRateC5;
    const double tone =
        (1.1 * Sine(phase_a) * Exp(-t / 0.04) + 0.4 * Sine(phase_b) * Exp(-t / 0.022));
    const double white = noise.Next();
    const double band = high_cut.Step(low_cut.Step(white));
    const double hiss = band * (1.5 * Exp(-t / 0.045) + 0.35 * Exp(-t / 0.12));
    const double crack = crack_cut.Step(white) * 1.1 * Exp(-t / 0.005);
    const double attack = t < 0.0008 ? t / 0.0008 : 1.0;
    wave[i] = Saturate(1.4 * attack * (tone + hiss + crack));
  }
  return FadeEnd(RemoveDc(wave, kDrumRateC5), 0.2);
}

// Noise, first-differenced (which tilts it towards the top) and high-passed
// three times at 5 kHz, with six inharmonic square waves for a metallic ring:
// a sharp first strike and a ringing tail, held so that the open hat rings.
// Played at its own rate, an open hat; an octave up and cut after two ticks
// (the score's closed hat), a short closed one; a fourth down, a crash.
std::vector<double> Hat() {
  std::vector<double> wave(kHatLength);
  Noise noise(0x51d0a3c5u);
  HighPass cuts[] = {HighPass(5000.0, kDrumRateC5), HighPass(5000.0, kDrumRateC5),
                     HighPass(5000.0, kDrumRateC5)};
  const double metal_hz[] = {317.0, 465.0, 531.0, 637.0, 829.0, 1051.0};
  double previous = 0.0;
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / kDrumRateC5;
    double metal = 0.0;
    for (double hz : metal_hz) {
      const double cycles = hz * 7.3 * t;
      metal += (cycles - std::floor(cycles)) < 0.5 ? 1.0 : -1.0;
    }
    const double white = noise.Next();
    double bright = 0.6 * (white - previous) + 0.06 * metal;
    previous = white;
    for (HighPass& cut : cuts) bright = cut.Step(bright);
    const double env = 0.45 * Exp(-t / 0.012) + 0.55 * Exp(-t / 0.08);
    const double attack = t < 0.0005 ? t / 0.0005 : 1.0;
    wave[i] = bright * env * attack;
  }
  // A few values of the first strike stand far above the rest: soft-clipped to
  // the level of the loudest of the others, they leave the sample more level.
  double typical = 0.0;
  for (std::size_t i = 64; i < wave.size(); ++i) typical = std::fmax(typical, std::fabs(wave[i]));
  for (double& v : wave) v = typical * Saturate(v / typical);
  return FadeEnd(RemoveDc(wave, kDrumRateC5), 0.25);
}

// A looped tone: an attack of `attack` samples, then a loop of `loop` samples
// that repeats for as long as the note lasts. `cycle` is the period in samples;
// both lengths are whole cycles. The phase is set so that the last value, the
// end of the loop, falls on a zero crossing: the sample ends on silence and the
// loop joins its start without a step. `harmonic(n, i)` gives the amplitude of
// harmonic n at sample i, constant over the loop (or periodic with it); all
// harmonics are sines, so every cycle crosses zero where it starts.
struct Looped {
  std::vector<double> wave;
  std::size_t loop_begin;
};

template <typename Harmonic>
Looped LoopedTone(std::size_t attack, std::size_t loop, int cycle, double drive,
                  const Harmonic& harmonic) {
  const std::size_t length = attack + loop;
  if (attack % cycle != 0 || loop % cycle != 0) throw std::logic_error("loop of part cycles");
  const int harmonics = (cycle - 1) / 2;  // below the sample's Nyquist frequency
  std::vector<double> wave(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double phase = kTwoPi * static_cast<double>((i + 1) % cycle) / cycle;
    double x = 0.0;
    for (int n = 1; n <= harmonics; ++n) x += harmonic(n, i) * Sine(n * phase);
    wave[i] = x;
  }
  double peak = 0.0;
  for (double v : wave) peak = std::fmax(peak, std::fabs(v));
  for (double& v : wave) v = Saturate(drive * v / peak);
  return {wave, attack};
}

// 0 at the attack's start rising smoothly to 1 at `at`, then 1.
double Settle(std::size_t i, std::size_t at) {
  if (i >= at) return 1.0;
  const double s = static_cast<double>(i) / static_cast<double>(at);
  return s * s * (3.0 - 2.0 * s);
}

// A sawtooth built from its harmonics under a closing resonant low-pass: a synth
// bass that opens bright and loud, a pluck, and settles, then holds in its
// loop. Its fundamental
// is held at 0.3 of a sawtooth's: the ear hears the root from the harmonics,
// and the low end below 120 Hz is left to the kick.
Looped Bass() {
  constexpr int kCycle = 64;
  const std::size_t attack = kBassAttack;
  return LoopedTone(attack, kBassLoop, kCycle, 2.4, [&](int n, std::size_t i) {
    const double t = static_cast<double>(std::min(i, attack)) / kC4RateHz;
    // The filter closes over the attack and stays where it ends.
    const double closing = 1.0 - Settle(std::min(i, attack), attack);
    const double cutoff = 520.0 + 2600.0 * closing * Exp(-t / 0.09);
    const double f = n * kC4RateHz / kCycle;
    const double r = f / cutoff, r2 = r * r;
    const double peak = (r - 1.0) / 0.22;
    const double weight = (1.0 + 0.9 * Exp(-peak * peak)) / std::sqrt(1.0 + r2 * r2);
    const double onset = i < 32 ? static_cast<double>(i) / 32.0 : 1.0;  // a 4 ms attack
    const double pluck = 0.55 + 0.45 * closing;  // falls to its sustain with the filter
    return onset * pluck * (n == 1 ? 0.3 : 1.0) * weight / n;
  });
}

// One oscillator, a sawtooth and a pulse summed harmonic by harmonic (one
// phase, so nothing cancels): a bright pluck over its first 120 ms that
// settles into a loop in which the pulse's width swings once, a slow shimmer.
// Started past the pluck (sample offset), it is the softer second voice.
Looped Lead() {
  constexpr int kCycle = 32;
  const std::size_t attack = kLeadAttack, loop = kLeadLoop;
  return LoopedTone(attack, loop, kCycle, 1.8, [&](int n, std::size_t i) {
    const double in_loop = i < attack ? 0.0 : static_cast<double>(i - attack) / loop;
    const double width = 0.3 + 0.07 * Sine(kTwoPi * in_loop);
    const double shape = (0.55 + 0.45 * Sine(kPi * n * width)) / n;
    const double lift = (n - 4.5) / 2.0;
    const double pluck = 1.0 - Settle(i, attack);  // 1 at the start, 0 in the loop
    const double onset = i < 24 ? static_cast<double>(i) / 24.0 : 1.0;  // a 3 ms attack
    const double bright = 1.0 + pluck * 0.6 * (n - 1) / 7.0;
    // In the loop the top harmonics are rounded off, so that high notes sing
    // rather than buzz; the pluck keeps them all.
    const double top = n / 10.0;
    const double round = pluck + (1.0 - pluck) / (1.0 + top * top * top * top);
    return onset * (0.7 + 0.5 * pluck) * shape * bright * round * (1.0 + 1.0 * Exp(-lift * lift));
  });
}

}  // namespace

std::array<Instrument, kSlotCount> MakeInstruments() {
  std::array<Instrument, kSlotCount> slots;
  slots[kKick - 1] = {"kick", "KICK.SMP", kDefaultVolume[kKick - 1], ToUnsigned8(Kick())};
  slots[kSnare - 1] = {"snare", "SNARE.SMP", kDefaultVolume[kSnare - 1], ToUnsigned8(Snare())};
  slots[kHat - 1] = {"hat", "HAT.SMP", kDefaultVolume[kHat - 1], ToUnsigned8(Hat(), 0.85)};
  const Looped bass = Bass();
  slots[kBass - 1] = {
      "synth bass",    "BASS.SMP",      kDefaultVolume[kBass - 1], ToUnsigned8(bass.wave, 0.9),
      bass.loop_begin, bass.wave.size()};
  const Looped lead = Lead();
  slots[kLead - 1] = {
      "lead",          "LEAD.SMP",      kDefaultVolume[kLead - 1], ToUnsigned8(lead.wave),
      lead.loop_begin, lead.wave.size()};
  return slots;
}

}  // namespace module
