// Measures how well the show's visible events land on the music, from a
// recording of the whole show: a .y4m video and a .wav of its sound, both on
// the machine's clock from its start (relief --record show.y4m --record show.wav).
//
//   sync-check VIDEO.y4m AUDIO.wav [--list]
//
// Events, found in the video:
//   flash       the first all-white frame of each Flash;
//   picture     before the first Flash, the first frame of each picture that
//               appears out of black (the swaps of the first scene, the first
//               picture, and the relit picture after a Relight with no load).
// Onsets, found in the sound's mono mix (L+R)/2: peaks of the spectral flux of
// the log-magnitude spectrum. Each onset's strength is the height of its peak,
// ranked against all the onsets of the recording (the tune's own). An event is
// on the music when a strong onset begins from 40 ms before to 60 ms after the
// event's first frame. Strong first means at least half as strong as the
// accents within three seconds of it (the strongest tenth of the onsets there):
// an accent, not a ghost note, against the music around it. The figures follow
// for two rankings: in the stronger half of the onsets within three seconds,
// and in the stronger half of all the recording's onsets. The same
// shares are given for every event moved half a beat later (two rows of the
// song), where a tune that only puts its accents on the events scores low.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "spectral_flux.h"

namespace {

// One row of the song: 5 ticks of 810 sample frames at 44.1 kHz, as the kit
// plays tempo 136 at speed 5. A beat is four rows.
constexpr double kRowSeconds = 5.0 * 810.0 / 44100.0;
constexpr double kHalfBeatSeconds = 2.0 * kRowSeconds;
constexpr double kWindowBeforeS = 0.040;
constexpr double kWindowAfterS = 0.060;

// --- Video.

struct FrameStats {
  double white_share = 0;  // of pixels at least kWhiteLuma
  double black_share = 0;  // of pixels at most kBlackLuma
};

// Limited-range video puts white at 235 and black at 16; full range at 255 and
// 0. These thresholds hold for both.
constexpr int kWhiteLuma = 200;
constexpr int kBlackLuma = 24;

struct Video {
  double frame_seconds = 0;
  std::vector<FrameStats> frames;
};

Video ReadY4m(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string header;
  std::getline(in, header);
  if (header.rfind("YUV4MPEG2 ", 0) != 0) throw std::runtime_error(path + " is not a y4m file");
  long width = 0, height = 0, rate_num = 0, rate_den = 0;
  std::string chroma = "420";
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(' ', at);
    if (end == std::string::npos) end = header.size();
    const std::string token = header.substr(at, end - at);
    if (!token.empty()) {
      if (token[0] == 'W') width = std::atol(token.c_str() + 1);
      if (token[0] == 'H') height = std::atol(token.c_str() + 1);
      if (token[0] == 'C') chroma = token.substr(1);
      if (token[0] == 'F') std::sscanf(token.c_str() + 1, "%ld:%ld", &rate_num, &rate_den);
    }
    at = end + 1;
  }
  if (width <= 0 || height <= 0 || rate_num <= 0 || rate_den <= 0) {
    throw std::runtime_error(path + ": no size or frame rate in its header");
  }
  const std::size_t luma = static_cast<std::size_t>(width * height);
  std::size_t chroma_bytes = 0;
  if (chroma.rfind("444", 0) == 0) {
    chroma_bytes = 2 * luma;
  } else if (chroma.rfind("422", 0) == 0) {
    chroma_bytes = 2 * static_cast<std::size_t>((width + 1) / 2 * height);
  } else if (chroma.rfind("420", 0) == 0) {
    chroma_bytes = 2 * static_cast<std::size_t>((width + 1) / 2 * ((height + 1) / 2));
  } else if (chroma.rfind("mono", 0) != 0) {
    throw std::runtime_error(path + ": chroma " + chroma + " is not supported");
  }
  Video video;
  video.frame_seconds = static_cast<double>(rate_den) / static_cast<double>(rate_num);
  std::vector<unsigned char> pixels(luma + chroma_bytes);
  std::string frame_header;
  while (std::getline(in, frame_header)) {
    if (frame_header.rfind("FRAME", 0) != 0) throw std::runtime_error(path + ": bad frame header");
    if (!in.read(reinterpret_cast<char*>(pixels.data()),
                 static_cast<std::streamsize>(pixels.size()))) {
      break;
    }
    std::size_t white = 0, black = 0;
    for (std::size_t i = 0; i < luma; ++i) {
      white += pixels[i] >= kWhiteLuma;
      black += pixels[i] <= kBlackLuma;
    }
    video.frames.push_back({static_cast<double>(white) / luma, static_cast<double>(black) / luma});
  }
  return video;
}

struct Event {
  const char* kind;
  double seconds;
};

std::vector<Event> FindEvents(const Video& video) {
  const auto white = [&](std::size_t n) { return video.frames[n].white_share >= 0.99; };
  const auto black = [&](std::size_t n) { return video.frames[n].black_share >= 0.999; };
  std::vector<Event> events;
  std::size_t first_flash = video.frames.size();
  for (std::size_t n = 1; n < video.frames.size(); ++n) {
    if (white(n) && !white(n - 1)) {
      events.push_back({"flash", static_cast<double>(n) * video.frame_seconds});
      first_flash = std::min(first_flash, n);
    }
  }
  // A Relight before a Flash shows the old picture for a frame or two before the
  // white: that return is part of the Flash, not a picture of its own.
  constexpr std::size_t kFlashFollowsWithin = 4;
  for (std::size_t n = 1; n < first_flash; ++n) {
    if (!black(n - 1) || black(n)) continue;
    bool flash_follows = false;
    for (std::size_t k = n; k < std::min(video.frames.size(), n + kFlashFollowsWithin + 1); ++k) {
      flash_follows = flash_follows || white(k);
    }
    if (!flash_follows) events.push_back({"picture", static_cast<double>(n) * video.frame_seconds});
  }
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.seconds < b.seconds; });
  return events;
}

// --- Sound.

struct Sound {
  double rate_hz = 0;
  std::vector<float> mono;
};

std::uint32_t Le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// 16-bit PCM, one or two channels; two are mixed as (L+R)/2.
Sound ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    throw std::runtime_error(path + " is not a WAV file");
  }
  int channels = 0, bits = 0;
  Sound sound;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::uint32_t size = Le(&file[at + 4], 4);
    const std::size_t body = at + 8;
    const std::size_t end = std::min(file.size(), body + size);
    if (std::memcmp(&file[at], "fmt ", 4) == 0 && size >= 16) {
      if (Le(&file[body], 2) != 1) throw std::runtime_error(path + ": not PCM");
      channels = static_cast<int>(Le(&file[body + 2], 2));
      sound.rate_hz = Le(&file[body + 4], 4);
      bits = static_cast<int>(Le(&file[body + 14], 2));
    } else if (std::memcmp(&file[at], "data", 4) == 0) {
      if (bits != 16 || (channels != 1 && channels != 2)) {
        throw std::runtime_error(path + ": only 16-bit mono or stereo PCM");
      }
      for (std::size_t i = body; i + 2 * channels <= end; i += 2 * channels) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
          sum += static_cast<std::int16_t>(Le(&file[i + 2 * c], 2)) / 32768.0;
        }
        sound.mono.push_back(static_cast<float>(sum / channels));
      }
    }
    at = body + size + (size & 1);
  }
  if (sound.mono.empty() || sound.rate_hz <= 0) throw std::runtime_error(path + ": no sound");
  return sound;
}

struct Onset {
  double seconds;
  double strength;
};

// Spectral flux: 1024-point Hann frames every 128 samples; the rise of each
// bin's log magnitude, log(1 + 100 |X|), from three frames before, summed over
// the bins where it rises. An onset is a peak of it that is the largest within
// 25 ms either side and stands above the mean of the 100 ms before it by a
// tenth of the flux's 99th percentile.
std::vector<Onset> FindOnsets(const Sound& sound) {
  const std::vector<double> flux = audio::SpectralFlux(sound.mono);
  const std::size_t frames = flux.size();
  std::vector<double> sorted = flux;
  std::sort(sorted.begin(), sorted.end());
  const double delta = 0.1 * sorted[sorted.size() * 99 / 100];
  const double hop_s = audio::kFluxHop / sound.rate_hz;
  const auto span = [&](double seconds) { return static_cast<long>(seconds / hop_s + 0.5); };
  const long peak_span = span(0.025);
  const long mean_span = span(0.100);
  std::vector<Onset> onsets;
  for (long f = 0; f < static_cast<long>(frames); ++f) {
    bool peak = flux[f] > 0;
    for (long k = std::max(0L, f - peak_span);
         peak && k <= std::min<long>(frames - 1, f + peak_span); ++k) {
      peak = k == f || flux[k] < flux[f] || (flux[k] == flux[f] && k > f);
    }
    if (!peak) continue;
    double mean = 0;
    long count = 0;
    for (long k = std::max(0L, f - mean_span); k < f; ++k, ++count) mean += flux[k];
    if (count > 0) mean /= static_cast<double>(count);
    if (flux[f] < mean + delta) continue;
    // The frame's centre: within a millisecond or two of where the kit starts
    // a note (the lag's late rise and the window's early view about cancel).
    const double seconds = static_cast<double>(f) * hop_s;
    onsets.push_back({seconds, flux[f]});
  }
  return onsets;
}

// --- Matching.

// How an onset's strength ranks: against the onsets within kNeighbourhoodS of
// it (the music a listener hears it against: two bars either side), as a share
// of the strength of their strongest tenth (the accents there), and as the
// share of them that are no stronger; and as the share of all the recording's
// onsets that are no stronger.
constexpr double kNeighbourhoodS = 3.0;

struct Ranked {
  double seconds;
  double strength;
  double of_accents;
  double local_rank;
  double global_rank;
};

std::vector<Ranked> Rank(const std::vector<Onset>& onsets) {
  std::vector<Ranked> ranked;
  for (const Onset& o : onsets) {
    int below = 0, near_below = 0;
    std::vector<double> near;
    for (const Onset& other : onsets) {
      below += other.strength <= o.strength;
      if (std::fabs(other.seconds - o.seconds) > kNeighbourhoodS) continue;
      near.push_back(other.strength);
      near_below += other.strength <= o.strength;
    }
    std::sort(near.begin(), near.end());
    const double accents = near[near.size() * 9 / 10];
    ranked.push_back({o.seconds, o.strength, o.strength / accents,
                      static_cast<double>(near_below) / static_cast<double>(near.size()),
                      static_cast<double>(below) / static_cast<double>(onsets.size())});
  }
  return ranked;
}

// A way of calling an onset strong: the measure it is ranked by and the least
// value it needs.
struct Strong {
  const char* name;
  double Ranked::*measure;
  double at_least;
  bool operator()(const Ranked& o) const { return o.*measure >= at_least; }
};

// The strong onset nearest the event inside the window; nullptr when there is
// none.
const Ranked* Hit(const std::vector<Ranked>& onsets, double event_s, const Strong& strong) {
  const Ranked* best = nullptr;
  for (const Ranked& o : onsets) {
    if (!strong(o)) continue;
    const double d = o.seconds - event_s;
    if (d < -kWindowBeforeS || d > kWindowAfterS) continue;
    if (best == nullptr || std::fabs(d) < std::fabs(best->seconds - event_s)) best = &o;
  }
  return best;
}

double Share(const std::vector<Ranked>& onsets, const std::vector<Event>& events, const char* kind,
             double shift_s, const Strong& strong, int& count) {
  int hits = 0;
  count = 0;
  for (const Event& e : events) {
    if (std::strcmp(e.kind, kind) != 0) continue;
    ++count;
    hits += Hit(onsets, e.seconds + shift_s, strong) != nullptr;
  }
  return count == 0 ? 0.0 : 100.0 * hits / count;
}

int Usage() {
  std::fprintf(stderr, "usage: sync-check VIDEO.y4m AUDIO.wav [--list]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--list") != 0)) return Usage();
  const bool list = argc == 4;
  try {
    const Video video = ReadY4m(argv[1]);
    const Sound sound = ReadWav(argv[2]);
    const std::vector<Event> events = FindEvents(video);
    const std::vector<Ranked> onsets = Rank(FindOnsets(sound));
    if (onsets.empty()) throw std::runtime_error("no onsets in the sound");
    const Strong kStrong[] = {
        {"at least half as strong as the accents around it", &Ranked::of_accents, 0.5},
        {"the stronger half of the onsets around it", &Ranked::local_rank, 0.5},
        {"the stronger half of all onsets", &Ranked::global_rank, 0.5},
    };
    std::printf("%zu video frames, %.1f s of sound, %zu onsets\n", video.frames.size(),
                sound.mono.size() / sound.rate_hz, onsets.size());
    if (list) {
      // Rows counted from the recording's start, at the song's row length.
      const auto row = [](double seconds) {
        const double rows = seconds / kRowSeconds;
        return std::pair<int, double>(static_cast<int>(rows) % 64, rows - std::floor(rows));
      };
      for (const Ranked& o : onsets) {
        const auto [r, part] = row(o.seconds);
        std::printf(
            "onset   %8.3f s  row %2d + %.2f  strength %5.1f, rank %.2f near, %.2f of all\n",
            o.seconds, r, part, o.strength, o.local_rank, o.global_rank);
      }
      for (const Event& e : events) {
        const auto [r, part] = row(e.seconds);
        std::printf("%-7s %8.3f s  row %2d + %.2f", e.kind, e.seconds, r, part);
        if (const Ranked* hit = Hit(onsets, e.seconds, kStrong[0])) {
          std::printf("  onset %+4.0f ms, %.2f of the accents\n",
                      1000.0 * (hit->seconds - e.seconds), hit->of_accents);
        } else {
          std::printf("  no strong onset\n");
        }
      }
    }
    std::printf(
        "\nshare of events with an onset from %.0f ms before to %.0f ms after, the onset in\n",
        1000 * kWindowBeforeS, 1000 * kWindowAfterS);
    for (const Strong& strong : kStrong) {
      std::printf("%s:\n", strong.name);
      for (const char* kind : {"flash", "picture"}) {
        int count = 0;
        const double on_time = Share(onsets, events, kind, 0.0, strong, count);
        const double later = Share(onsets, events, kind, kHalfBeatSeconds, strong, count);
        std::printf("  %3d %-8s %4.0f %% on time, %4.0f %% half a beat later\n", count,
                    std::strcmp(kind, "flash") == 0 ? "flashes" : "pictures", on_time, later);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sync-check: %s\n", e.what());
    return 1;
  }
  return 0;
}
