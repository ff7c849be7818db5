// The host's command line, parsed.
#include <gtest/gtest.h>

#include "host/program/command_line.h"

namespace {

// An empty argument list is valid and leaves each field checked here at its default; -1 in frames
// means that no --frames was given.
TEST(HostOptions, NoOptionsPlayTheIntroInAWindowAtSeventyFrames) {
  host::Options options;
  std::string error;
  // ParseOptions reports a failure in two ways, by returning false and by putting its message in
  // error, which is streamed here to show why.
  ASSERT_TRUE(host::ParseOptions({}, options, error)) << error;
  EXPECT_FALSE(options.fullscreen);
  EXPECT_EQ(options.frame_time_ns, pc::kDefaultFrameTimeNs);
  EXPECT_EQ(options.scale, host::ScaleMode::kSharp);
  EXPECT_TRUE(options.keys.empty());
  EXPECT_EQ(options.frames, -1);
}

// The flashes' notice on standard error: one line as the show starts where
// someone watches it from a terminal, none for a recording or a log.
TEST(HostOptions, PhotosensitivityNoticeIsOneLineOnATerminalOnly) {
  struct Case {
    std::vector<std::string> args;
    // Passed in instead of asked of the system, so both cases run wherever the test's own standard
    // error goes.
    bool standard_error_is_terminal;
    const char* starts;  // "" = no notice
  };
  // A recording silences the notice even on a terminal, with or without --gentle; --gentle without
  // a recording changes its words.
  const Case cases[] = {
      {{}, true, "relief: photosensitivity warning: white flashes up to 4"},
      {{"--display", "terminal"}, true, "relief: photosensitivity warning:"},
      {{"--gentle"}, true, "relief: gentle show: flashes and fades half way"},
      {{}, false, ""},
      {{"--record", "a.wav"}, true, ""},
      {{"--gentle", "--record", "a.y4m"}, true, ""},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    SCOPED_TRACE(name + (c.standard_error_is_terminal ? "(terminal)" : "(not a terminal)"));
    host::Options options;
    std::string error;
    ASSERT_TRUE(host::ParseOptions(c.args, options, error)) << error;
    const std::string notice = host::PhotosensitivityNotice(options, c.standard_error_is_terminal);
    if (*c.starts == '\0') {
      EXPECT_EQ(notice, "");
      continue;
    }
    EXPECT_TRUE(notice.starts_with(c.starts)) << notice;
    ASSERT_TRUE(notice.ends_with('\n'));
    EXPECT_EQ(notice.find('\n'), notice.size() - 1) << "one line";
    // 80 columns of text and the newline that ends them make 81.
    EXPECT_LE(notice.size(), 81u) << "fits an 80-column line";
  }
}

// Each row parses into a fresh Options, so it sees no field set by another row. The rows with no
// arguments hold the defaults of fields that other rows set.
TEST(HostOptions, EachOptionSetsItsField) {
  struct Case {
    std::vector<std::string> args;
    // A plain function pointer: a lambda in the rows converts to it as long as it captures
    // nothing.
    bool (*check)(const host::Options&);
  };
  // --fps becomes nanoseconds a frame, rounded to the nearest: 10^9 / 70 = 14,285,714.3 goes down
  // to 14,285,714 and 10^9 / 35 = 28,571,428.6 goes up to 28,571,429. A rate of 0 gives a frame
  // time of 0. A value may be the next argument or follow an equals sign. An option given twice
  // keeps its last value, as --color truecolor and then auto shows. --window-size takes x or X,
  // and both ends of its range, 64 and 16384.
  const Case cases[] = {
      {{"--fullscreen"}, [](const host::Options& o) { return o.fullscreen; }},
      {{"--fps", "70"}, [](const host::Options& o) { return o.frame_time_ns == 14'285'714; }},
      {{"--fps=35"}, [](const host::Options& o) { return o.frame_time_ns == 28'571'429; }},
      {{"--fps", "0"}, [](const host::Options& o) { return o.frame_time_ns == 0; }},
      {{"--fps", "0.5"}, [](const host::Options& o) { return o.frame_time_ns == 2'000'000'000; }},
      {{"--scale", "smooth"},
       [](const host::Options& o) { return o.scale == host::ScaleMode::kSmooth; }},
      {{"--scale=integer"},
       [](const host::Options& o) { return o.scale == host::ScaleMode::kInteger; }},
      {{"--frames", "12"}, [](const host::Options& o) { return o.frames == 12; }},
      {{}, [](const host::Options& o) { return o.record_rate_numerator == 0; }},
      {{"--record", "a.mp4", "--record-rate", "30"},
       [](const host::Options& o) {
         // A whole rate gets the denominator 1.
         return o.record_rate_numerator == 30 && o.record_rate_denominator == 1;
       }},
      {{"--record", "a.y4m", "--record-rate=29.97"},
       [](const host::Options& o) {
         // Decimals become an exact fraction, not a rounded floating-point rate: 29.97 has two
         // decimals, so it is 2997 over 10^2.
         return o.record_rate_numerator == 2997 && o.record_rate_denominator == 100;
       }},
      {{"--record", "a.webm", "--record-rate", "30000/1001"},
       [](const host::Options& o) {
         // A fraction is kept as typed. 30000/1001 is about 29.97003, not the 2997/100 of the row
         // above, so the two rates stay distinct.
         return o.record_rate_numerator == 30000 && o.record_rate_denominator == 1001;
       }},
      {{"--record", "a.mkv", "--record-rate", "157343/2245"},
       [](const host::Options& o) { return o.record_rate_numerator == 157343; }},
      {{"--stats"}, [](const host::Options& o) { return o.stats; }},
      {{"--gentle"}, [](const host::Options& o) { return o.gentle; }},
      {{}, [](const host::Options& o) { return o.dos_dir.empty(); }},
      {{"--dos-dir", "/"}, [](const host::Options& o) { return o.dos_dir == "/"; }},
      {{"--dos-dir=."}, [](const host::Options& o) { return o.dos_dir == "."; }},
      {{"--help"}, [](const host::Options& o) { return o.help; }},
      {{"-h"}, [](const host::Options& o) { return o.help; }},
      {{"--version"}, [](const host::Options& o) { return o.version; }},
      {{"--loop"}, [](const host::Options& o) { return o.loop; }},
      {{}, [](const host::Options& o) { return o.color == host::ColorMode::kAuto; }},
      {{"--color", "truecolor"},
       [](const host::Options& o) { return o.color == host::ColorMode::kTrueColor; }},
      {{"--color=256"}, [](const host::Options& o) { return o.color == host::ColorMode::k256; }},
      {{"--color", "16"}, [](const host::Options& o) { return o.color == host::ColorMode::k16; }},
      {{"--color", "none"},
       [](const host::Options& o) { return o.color == host::ColorMode::kNone; }},
      {{"--color", "truecolor", "--color", "auto"},
       [](const host::Options& o) { return o.color == host::ColorMode::kAuto; }},
      {{}, [](const host::Options& o) { return o.window_width == 0 && o.window_height == 0; }},
      {{"--window-size", "1024x768"},
       [](const host::Options& o) { return o.window_width == 1024 && o.window_height == 768; }},
      {{"--window-size=64X16384"},
       [](const host::Options& o) { return o.window_width == 64 && o.window_height == 16384; }},
      {{"--fullscreen", "--window-size", "800x600"},
       [](const host::Options& o) { return o.fullscreen && o.window_width == 800; }},
  };
  for (const Case& c : cases) {
    // The rows for the defaults have no args[0] to read, so they get a name of their own.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    host::Options options;
    std::string error;
    ASSERT_TRUE(host::ParseOptions(c.args, options, error)) << error;
    EXPECT_TRUE(c.check(options));
  }
}

// A --keys list is SECONDS:KEY pairs split by commas, with the key names in any case. Times become
// whole nanoseconds, so 12.25 is 12,250,000,000, and each name becomes the stroke its key gives.
TEST(HostOptions, KeysAreScriptedAtTheirMachineTimes) {
  host::Options options;
  std::string error;
  ASSERT_TRUE(host::ParseOptions({"--keys", "0.5:space,12:ESCAPE,12.25:Left"}, options, error))
      << error;
  // Has to end the test when the count is wrong, because the lines below index all three entries.
  ASSERT_EQ(options.keys.size(), 3u);
  EXPECT_EQ(options.keys[0].time_ns, 500'000'000u);
  EXPECT_EQ(options.keys[0].key.ascii, ' ');
  EXPECT_EQ(options.keys[1].time_ns, 12'000'000'000u);
  EXPECT_EQ(options.keys[1].key.ascii, 27);
  EXPECT_EQ(options.keys[1].key.scan, 0x01);
  EXPECT_EQ(options.keys[2].time_ns, 12'250'000'000u);
  EXPECT_EQ(options.keys[2].key.ascii, 0);
  EXPECT_EQ(options.keys[2].key.scan, 0x4B);
}

// The rows cover unknown options, malformed or out-of-range values, and options that are well
// formed but cannot act together. The last kind must not depend on the order of the arguments:
// --fps 0 is refused with --record whether it comes before or after it.
TEST(HostOptions, BadArgumentsGiveOneLineNamingThem) {
  struct Case {
    std::vector<std::string> args;
    // The start of the message; a row may stop short of its end, and the test then does not hold
    // the rest.
    const char* error;
  };
  // Some rows mark a limit beside an accepted value. --fps 0.5 parses alone but is refused with a
  // recording; 1 and 10000 are taken with one, and 20000 is not. A --record-rate of 70.086 is
  // taken and 70.087 is not, so the limit lies between them. Four decimals, as in 29.9701, are
  // refused for their form, not their size. A value that begins with a dash, as in --fps -5, is
  // still read as the value and not as another option.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"file.txt"}, "unexpected argument 'file.txt'"},
      {{"--fps"}, "--fps needs a value"},
      {{"--fps", "-5"}, "--fps: '-5' is not a frame rate"},
      {{"--fps", "70fps"}, "--fps: '70fps' is not a frame rate"},
      {{"--fps", "nan"}, "--fps: 'nan' is not a frame rate"},
      {{"--fps", "0.001"}, "--fps: '0.001' is not a frame rate"},
      {{"--scale", "blurry"}, "--scale: 'blurry' is not sharp, smooth or integer"},
      {{"--fullscreen=yes"}, "--fullscreen takes no value"},
      {{"--gentle=yes"}, "--gentle takes no value"},
      {{"--keys", "Escape"}, "--keys: 'Escape' is not SECONDS:KEY"},
      {{"--keys", "x:Escape"}, "--keys: 'x:Escape' is not SECONDS:KEY"},
      {{"--keys", "1:Hyper"}, "--keys: unknown key 'Hyper'"},
      {{"--keys", ""}, "--keys: no keys given"},
      {{"--frames", "ten"}, "--frames: 'ten' is not a whole number of frames"},
      // The DOS directory must be one before anything starts.
      {{"--dos-dir"}, "--dos-dir needs a value"},
      {{"--dos-dir="}, "--dos-dir: give a directory"},
      {{"--dos-dir", "/no/such/directory"}, "--dos-dir: '/no/such/directory' does not exist"},
      {{"--dos-dir", "/dev/null"}, "--dos-dir: '/dev/null' is not a directory"},
      {{"--dos-dir", "/dev/null/x"}, "--dos-dir: '/dev/null/x': Not a directory"},
      {{"--fps", "0", "--record", "a.wav"}, "--fps 0 cannot be recorded"},
      {{"--record", "a.wav", "--fps=0"}, "--fps 0 cannot be recorded"},
      {{"--record", "a.mp4", "--record-rate"}, "--record-rate needs a value"},
      {{"--record", "a.mp4", "--record-rate", "fast"}, "--record-rate: give frames a second"},
      {{"--record", "a.mp4", "--record-rate", "30fps"}, "--record-rate: give frames a second"},
      {{"--record", "a.mp4", "--record-rate", "-30"}, "--record-rate: give frames a second"},
      {{"--record", "a.mp4", "--record-rate", "29.9701"}, "--record-rate: give frames a second"},
      {{"--record", "a.mp4", "--record-rate", "30/0"}, "--record-rate: give frames a second"},
      {{"--record", "a.mp4", "--record-rate", "30."}, "--record-rate: give frames a second"},
      {{"--record", "a.mp4", "--record-rate", "1e2"}, "--record-rate: give frames a second"},
      {{"--record", "a.mp4", "--record-rate", "0"}, "--record-rate: from 1 to the display's"},
      {{"--record", "a.mp4", "--record-rate", "0.5"}, "--record-rate: from 1 to the display's"},
      {{"--record", "a.mp4", "--record-rate", "70.087"}, "--record-rate: from 1 to the display's"},
      {{"--record", "a.mp4", "--record-rate", "120"}, "--record-rate: from 1 to the display's"},
      // Options that cannot act where the others send the program.
      {{"--record-rate", "30"}, "--record-rate sets a video --record's frame rate"},
      {{"--record", "a.wav", "--record-rate", "30"}, "--record-rate sets a video --record's"},
      {{"--record", "frames/", "--record-rate=30"}, "--record-rate sets a video --record's"},
      {{"--record-size", "640x480"}, "--record-size sizes a video --record"},
      {{"--record", "a.wav", "--record-size", "640x480"}, "--record-size sizes a video --record"},
      {{"--record", "frames/", "--record-size=640x480"}, "--record-size sizes a video --record"},
      {{"--record", "a.wav", "--fullscreen"}, "--fullscreen does nothing with --record"},
      {{"--display", "terminal", "--record", "a.wav"}, "--display does nothing with --record"},
      {{"--fullscreen", "--display", "terminal"}, "--fullscreen does nothing with --display"},
      {{"--loop=yes"}, "--loop takes no value"},
      {{"--loop", "--record", "a.wav"}, "--loop does nothing with --record"},
      {{"--color"}, "--color needs a value"},
      {{"--color", "pink"}, "--color: 'pink' is not auto, truecolor, 256, 16 or none"},
      {{"--color", "TrueColor"}, "--color: 'TrueColor' is not auto"},
      {{"--record", "a.wav", "--color", "16"}, "--color does nothing with --record"},
      {{"--window-size", "800"}, "--window-size: give WIDTHxHEIGHT in pixels"},
      {{"--window-size", "x600"}, "--window-size: give WIDTHxHEIGHT in pixels"},
      {{"--window-size", "800x"}, "--window-size: give WIDTHxHEIGHT in pixels"},
      {{"--window-size", "800x-600"}, "--window-size: give WIDTHxHEIGHT in pixels"},
      {{"--window-size", "+800x600"}, "--window-size: give WIDTHxHEIGHT in pixels"},
      {{"--window-size", "800x600x2"}, "--window-size: give WIDTHxHEIGHT in pixels"},
      {{"--window-size", "99999999999x600"}, "--window-size: give WIDTHxHEIGHT in pixels"},
      {{"--window-size", "63x600"}, "--window-size: width and height must be from 64 to 16384"},
      {{"--window-size", "800x16385"}, "--window-size: width and height must be from 64 to 16384"},
      {{"--window-size", "800x600", "--record", "a.y4m"},
       "--window-size does nothing with --record"},
      {{"--display", "terminal", "--window-size", "800x600"},
       "--window-size does nothing with --display terminal"},
      {{"--record", "a.wav", "--scale", "smooth"}, "--scale does nothing with --record"},
      {{"--display", "terminal", "--scale", "integer"}, "--scale does nothing with --display"},
      {{"--stats", "--record", "a.wav"}, "--stats does nothing with --record"},
      {{"--display", "terminal", "--stats"}, "--stats does nothing with --display terminal"},
      // A recording's frame rate is kept where the show ends in about a minute.
      {{"--fps", "0.01", "--record", "a.wav"}, "--fps 0.01 cannot be recorded"},
      {{"--fps", "0.5", "--record", "a.wav"}, "--fps 0.5 cannot be recorded"},
      {{"--fps", "20000", "--record", "a.wav"}, "--fps 20000 cannot be recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    host::Options options;
    std::string error;
    // An expectation, not an assertion, so the loop goes on and one run shows every row that is
    // wrong.
    EXPECT_FALSE(host::ParseOptions(c.args, options, error));
    // substr stops at the end of a message shorter than c.error, so a short or empty one fails the
    // comparison instead of throwing.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(HostOptions, OptionsThatActWithARecordingAreTaken) {
  // Some values here are the nearest to a limit that must still pass: --record-rate 1 and 70.086,
  // --fps 1 and 10000. The trace below reads args[1] and args[2], so a row needs at least three
  // words.
  const std::vector<std::string> cases[] = {
      {"--record", "a.wav", "--record", "b.Y4M", "--record-size", "320x240"},
      {"--record", "a.webm", "--record-size", "640x480"},
      {"--record", "a.wav", "--record", "b.mkv", "--record-rate", "1"},
      {"--record", "a.y4m", "--record-rate", "70.086"},
      {"--record", "a.wav", "--fps", "1"},
      {"--record", "a.wav", "--fps", "10000"},
      {"--record", "a.webm", "--gentle"},
      {"--record", "a.wav", "--dos-dir", "/"},
      {"--fullscreen", "--display", "window"},
      {"--loop", "--display", "terminal", "--color", "none"},
      {"--loop", "--window-size", "640x480", "--color", "256"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    host::Options options;
    std::string error;
    EXPECT_TRUE(host::ParseOptions(args, options, error)) << error;
  }
}

// Every key SDL names is a key; those that give the PC nothing alone (Ctrl,
// Shift, Pause) are pressed to no effect, as on the PC.
TEST(HostOptions, KeysTakeEverySdlKeyName) {
  host::Options options;
  std::string error;
  // Five keys are named and two strokes are kept: Pause, Left Ctrl and right shift are known names
  // without a stroke, so they are dropped and not refused. An unknown name such as Hyper is an
  // error instead.
  ASSERT_TRUE(host::ParseOptions({"--keys", "5:Pause,5:Left Ctrl,6:right shift,7:Keypad 5,8:F2"},
                                 options, error))
      << error;
  // The count comes first: it shows that the three were dropped, and the two indexes below rely on
  // it.
  ASSERT_EQ(options.keys.size(), 2u);
  EXPECT_EQ(options.keys[0].time_ns, 7'000'000'000u);
  // Without Num Lock this key gives no stroke at all, so the '5' shows which state a name stands
  // for.
  EXPECT_EQ(options.keys[0].key.ascii, '5') << "Keypad 5, with Num Lock";
  EXPECT_EQ(options.keys[1].time_ns, 8'000'000'000u);
  EXPECT_EQ(options.keys[1].key.scan, 0x3C) << "F2";
}

}  // namespace
