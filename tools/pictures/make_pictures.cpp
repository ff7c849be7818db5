// Draws the eight pictures of the intro and writes them as PCX files:
//
//   make-pictures DIR     writes DIR/picture1.pcx .. DIR/picture8.pcx
//
// Every picture is a height map: bold shapes at a few constant levels on a flat
// background of 0, drawn with Cairo with antialiasing off so that each picture
// holds exactly its own set of pixel values. The same fonts and the same Cairo
// give the same bytes on every run: nothing depends on the time or the machine.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "pc/vga.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPixels = kWidth * kHeight;

using Pixels = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "make-pictures: %s\n", message.c_str());
  std::exit(1);
}

// --- Fonts, each from the file a Debian package installs.

struct FontFile {
  const char* path;
  const char* package;
};

constexpr FontFile kBlockFont = {"/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Black.otf",
                                 "fonts-league-spartan"};
constexpr FontFile kScriptFont = {
    "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf", "fonts-dancingscript"};
// The closing's lines are smaller and are shown as they are, so they take the
// bold cut, whose strokes stay whole at that size without antialiasing.
constexpr FontFile kScriptBoldFont = {
    "/usr/share/fonts/opentype/dancingscript/DancingScript-Bold.otf", "fonts-dancingscript"};
constexpr FontFile kSmallFont = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                 "fonts-dejavu-core"};

class Fonts {
 public:
  Fonts() {
    if (FT_Init_FreeType(&library_)) Fail("FreeType could not start");
  }
  ~Fonts() {
    for (cairo_font_face_t* face : cairo_faces_) cairo_font_face_destroy(face);
    for (FT_Face face : ft_faces_) FT_Done_Face(face);
    FT_Done_FreeType(library_);
  }
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  cairo_font_face_t* Load(const FontFile& file) {
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.path, 0, &face)) {
      Fail(std::string("cannot read the font ") + file.path + " (Debian package " + file.package +
           ")");
    }
    ft_faces_.push_back(face);
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_faces_.push_back(cairo_face);
    return cairo_face;
  }

 private:
  FT_Library library_ = nullptr;
  std::vector<FT_Face> ft_faces_;
  std::vector<cairo_font_face_t*> cairo_faces_;
};

// --- Drawing one level at a time.

// A drawing step: Cairo paths filled or stroked in any colour; every pixel they
// cover takes the step's level.
using Draw = std::function<void(cairo_t*)>;

void Paint(Pixels& pixels, std::uint8_t level, const Draw& draw) {
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
  cairo_t* cr = cairo_create(mask);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  draw(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    Fail(std::string("Cairo: ") + cairo_status_to_string(cairo_status(cr)));
  }
  cairo_destroy(cr);
  cairo_surface_flush(mask);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (data[y * stride + x] >= 128) pixels[y * kWidth + x] = level;
    }
  }
  cairo_surface_destroy(mask);
}

struct Point {
  double x, y;
};

Point Add(Point a, Point b) {
  return {a.x + b.x, a.y + b.y};
}
Point Scale(Point a, double k) {
  return {a.x * k, a.y * k};
}

void Line(cairo_t* cr, Point a, Point b, double width) {
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_stroke(cr);
}

void Polyline(cairo_t* cr, std::initializer_list<Point> points, double width) {
  cairo_set_line_width(cr, width);
  bool first = true;
  for (Point p : points) {
    if (first) {
      cairo_move_to(cr, p.x, p.y);
    } else {
      cairo_line_to(cr, p.x, p.y);
    }
    first = false;
  }
  cairo_stroke(cr);
}

void EllipsePath(cairo_t* cr, Point centre, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, centre.x, centre.y);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr);
}

void Disc(cairo_t* cr, Point centre, double r) {
  EllipsePath(cr, centre, r, r);
  cairo_fill(cr);
}

void FilledEllipse(cairo_t* cr, Point centre, double rx, double ry) {
  EllipsePath(cr, centre, rx, ry);
  cairo_fill(cr);
}

// Text centred on x, its baseline at y.
void CentredText(cairo_t* cr, cairo_font_face_t* face, double size, const char* text, double x,
                 double y) {
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  cairo_move_to(cr, x - extents.x_bearing - extents.width / 2, y);
  cairo_text_path(cr, text);
  cairo_fill(cr);
}

// Text with hinted glyphs, for the small lettering that is read on the screen as it
// is: the font's hints keep its strokes whole at a few pixels high.
void SmallText(cairo_t* cr, cairo_font_face_t* face, double size, const char* text, double x,
               double y) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  cairo_move_to(cr, std::round(x - extents.x_advance / 2), y);
  cairo_show_text(cr, text);
}

// --- Pictures 1 and 2: two stick figures on a seesaw.

constexpr std::uint8_t kSeesawLevel = 247;

struct StickFigure {
  Point hip;
  double facing;  // +1 looks right, -1 left
  bool end_down;  // sits on the end that touches the ground
  bool cap;
};

void DrawStickFigure(cairo_t* cr, const StickFigure& f, double ground_y) {
  const double s = f.facing;
  const Point neck = Add(f.hip, {s * 3, -34});
  const Point head = Add(neck, {s * 2, -14});
  Line(cr, f.hip, neck, 6);
  Disc(cr, head, 11);
  if (f.cap) {
    // A cap with its peak to the front.
    cairo_move_to(cr, head.x - 11, head.y - 4);
    cairo_arc(cr, head.x, head.y - 4, 11, std::numbers::pi, 2 * std::numbers::pi);
    cairo_close_path(cr);
    cairo_fill(cr);
    Line(cr, Add(head, {-s * 4, -6}), Add(head, {s * 18, -6}), 5);
  }
  const Point shoulder = Add(neck, {0, 6});
  const Point knee = Add(f.hip, {s * 17, -3});
  if (f.end_down) {
    // Feet pushing off the ground, hands on the plank in front.
    Polyline(cr, {shoulder, Add(shoulder, {s * 14, 12}), Add(shoulder, {s * 20, 26})}, 6);
    Polyline(cr, {f.hip, knee, {knee.x + s * 2, ground_y - 3}}, 6);
  } else {
    // Arms flung up, feet dangling.
    for (double side : {-1.0, 1.0}) {
      Polyline(cr, {shoulder, Add(shoulder, {side * 18, -4}), Add(shoulder, {side * 27, -20})}, 6);
    }
    Polyline(cr, {f.hip, knee, Add(knee, {s * 1, 20})}, 6);
  }
}

// tilt +1: the left end down; -1: the right end down.
Pixels Seesaw(int tilt) {
  Pixels pixels(kPixels, 0);
  constexpr double kGround = 188;
  constexpr Point kPivot = {160, 144};
  const double angle = tilt * 15.5 * std::numbers::pi / 180;
  // Unit vector from the pivot to the plank's right end; y grows downward.
  const Point along = {std::cos(angle), -std::sin(angle)};
  const Point up = {along.y, -along.x};  // perpendicular to it, pointing up
  Paint(pixels, kSeesawLevel, [&](cairo_t* cr) {
    // Ground and fulcrum stay where they are in both frames.
    Line(cr, {18, kGround}, {302, kGround}, 6);
    cairo_move_to(cr, kPivot.x, kPivot.y);
    cairo_line_to(cr, kPivot.x - 24, kGround);
    cairo_line_to(cr, kPivot.x + 24, kGround);
    cairo_close_path(cr);
    cairo_fill(cr);
    // The plank, a thick bar through the pivot.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    Line(cr, Add(kPivot, Scale(along, -136)), Add(kPivot, Scale(along, 136)), 9);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Handles the riders hold.
    for (double side : {-1.0, 1.0}) {
      const Point base = Add(kPivot, Scale(along, side * 84));
      Line(cr, base, Add(base, Scale(up, 14)), 5);
    }
    const Point left_seat = Add(Add(kPivot, Scale(along, -116)), Scale(up, 8));
    const Point right_seat = Add(Add(kPivot, Scale(along, 116)), Scale(up, 8));
    DrawStickFigure(cr, {left_seat, +1, tilt > 0, false}, kGround);
    DrawStickFigure(cr, {right_seat, -1, tilt < 0, true}, kGround);
  });
  return pixels;
}

// --- Pictures 3 and 4: a dark figure shouting at a white one.

constexpr std::uint8_t kDarkFill = 92;
constexpr std::uint8_t kDarkLimbs = 93;
constexpr std::uint8_t kPupils = 99;
constexpr std::uint8_t kMouth = 118;
constexpr std::uint8_t kEyeWhites = 120;
constexpr std::uint8_t kOutline = 247;
constexpr std::uint8_t kWhiteFill = 249;
constexpr std::uint8_t kMarks = 250;

Pixels Cartoon(bool second_frame) {
  Pixels pixels(kPixels, 0);
  constexpr Point kDarkHead = {88, 60};
  constexpr Point kDarkBody = {88, 136};
  constexpr Point kWhiteHead = {232, 60};
  constexpr Point kWhiteBody = {232, 136};

  // The dark figure: limbs first, so the body's outline lies over their roots.
  Paint(pixels, kDarkLimbs, [&](cairo_t* cr) {
    Polyline(cr, {{70, 170}, {64, 194}, {52, 194}}, 11);
    Polyline(cr, {{106, 170}, {112, 194}, {124, 194}}, 11);
    Polyline(cr, {{56, 118}, {36, 142}, {40, 164}}, 10);
    if (second_frame) {
      // The arm towards the white figure shakes a fist in the air.
      Polyline(cr, {{120, 118}, {144, 100}, {150, 76}}, 10);
    } else {
      Polyline(cr, {{120, 118}, {146, 124}, {160, 116}}, 10);
    }
  });
  Paint(pixels, kOutline, [&](cairo_t* cr) {
    EllipsePath(cr, kDarkBody, 38, 44);
    EllipsePath(cr, kDarkHead, 31, 29);
    cairo_fill(cr);
  });
  Paint(pixels, kDarkFill, [&](cairo_t* cr) {
    FilledEllipse(cr, kDarkBody, 34, 40);
    FilledEllipse(cr, kDarkHead, 27, 25);
  });
  Paint(pixels, kEyeWhites, [&](cairo_t* cr) {
    FilledEllipse(cr, {78, 54}, 8, 9);
    FilledEllipse(cr, {100, 54}, 8, 9);
    // Buttons down the front.
    for (double y : {116.0, 134.0, 152.0}) Disc(cr, {88, y}, 4);
  });
  Paint(pixels, kPupils, [&](cairo_t* cr) {
    Disc(cr, {82, 56}, 4);
    Disc(cr, {104, 56}, 4);
    // Angry brows.
    Line(cr, {70, 40}, {84, 46}, 4);
    Line(cr, {108, 40}, {94, 46}, 4);
  });
  Paint(pixels, kMouth, [&](cairo_t* cr) {
    if (second_frame) {
      FilledEllipse(cr, {92, 74}, 11, 7);
    } else {
      Polyline(cr, {{80, 76}, {92, 73}, {104, 76}}, 4);
    }
  });
  if (second_frame) {
    // Marks flying off the dark figure's head.
    Paint(pixels, kMarks, [&](cairo_t* cr) {
      for (double degrees : {-160.0, -125.0, -90.0, -55.0, -20.0}) {
        const double a = degrees * std::numbers::pi / 180;
        const Point d = {std::cos(a), std::sin(a)};
        Line(cr, Add(kDarkHead, Scale(d, 40)), Add(kDarkHead, Scale(d, 52)), 4);
      }
    });
  }

  // The white figure, calm, in both frames.
  Paint(pixels, kOutline, [&](cairo_t* cr) {
    Polyline(cr, {{214, 172}, {208, 194}, {196, 194}}, 8);
    Polyline(cr, {{250, 172}, {256, 194}, {268, 194}}, 8);
    Polyline(cr, {{198, 118}, {180, 138}, {186, 160}}, 8);
    Polyline(cr, {{266, 118}, {284, 138}, {278, 160}}, 8);
    EllipsePath(cr, kWhiteBody, 38, 44);
    EllipsePath(cr, kWhiteHead, 31, 29);
    cairo_fill(cr);
  });
  Paint(pixels, kWhiteFill, [&](cairo_t* cr) {
    FilledEllipse(cr, kWhiteBody, 34, 40);
    FilledEllipse(cr, kWhiteHead, 27, 25);
  });
  Paint(pixels, kDarkFill, [&](cairo_t* cr) {
    Disc(cr, {220, 54}, 5);
    Disc(cr, {242, 54}, 5);
  });
  Paint(pixels, kPupils, [&](cairo_t* cr) {
    cairo_set_line_width(cr, 4);
    cairo_arc(cr, 230, 66, 12, 0.2 * std::numbers::pi, 0.8 * std::numbers::pi);
    cairo_stroke(cr);
  });
  return pixels;
}

// --- Picture 5: the makers' name.

Pixels Name(cairo_font_face_t* block) {
  Pixels pixels(kPixels, 0);
  Paint(pixels, 247, [&](cairo_t* cr) { CentredText(cr, block, 118, "KoLT", 160, 142); });
  return pixels;
}

// --- Pictures 6 and 7: one handwritten word each.

Pixels Word(cairo_font_face_t* script, const char* word) {
  Pixels pixels(kPixels, 0);
  Paint(pixels, 31, [&](cairo_t* cr) { CentredText(cr, script, 100, word, 160, 124); });
  return pixels;
}

// --- Picture 8: the closing picture, shown as it is in the adapter's default
// colours: 92 pale yellow, 31 white.

// The makers the credits screen names after it (show/closing.h), in the same
// words: the group, then who made the code and music and who the graphics.
constexpr const char* kMakersLine = "KoLT - code & music by VOSK, gfx by PLX44 & Nilso";

Pixels Closing(cairo_font_face_t* block, cairo_font_face_t* script_bold, cairo_font_face_t* small) {
  Pixels pixels(kPixels, 0);
  Paint(pixels, 92, [&](cairo_t* cr) { CentredText(cr, block, 50, "THE END", 160, 58); });
  Paint(pixels, 31, [&](cairo_t* cr) {
    CentredText(cr, script_bold, 30, "thanks for watching", 160, 106);
    CentredText(cr, script_bold, 30, "see you at the next party", 160, 144);
    SmallText(cr, small, 9, kMakersLine, 160, 194);
  });
  return pixels;
}

// --- The PCX file.

void Put16(std::vector<std::uint8_t>& out, std::size_t at, int value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Each row is encoded on its own, as the format asks, in runs of at most 63; a value
// of 192 or more is always written as a run, even of one. extra_run adds one more
// two-byte run after the last pixel, before the palette marker.
std::vector<std::uint8_t> EncodePcx(const Pixels& pixels, const std::array<std::uint8_t, 768>& rgb,
                                    bool extra_run) {
  std::vector<std::uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel
  Put16(out, 4, 0);
  Put16(out, 6, 0);
  Put16(out, 8, kWidth - 1);
  Put16(out, 10, kHeight - 1);
  Put16(out, 12, kWidth);
  Put16(out, 14, kHeight);
  out[65] = 1;  // planes
  Put16(out, 66, kWidth);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = &pixels[y * kWidth];
    int x = 0;
    while (x < kWidth) {
      const std::uint8_t value = row[x];
      int length = 1;
      while (x + length < kWidth && length < 63 && row[x + length] == value) ++length;
      if (length == 1 && value < 0xC0) {
        out.push_back(value);
      } else {
        out.push_back(static_cast<std::uint8_t>(0xC0 | length));
        out.push_back(value);
      }
      x += length;
    }
  }
  if (extra_run) {
    out.push_back(0xC1);
    out.push_back(0x00);
  }
  out.push_back(12);
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

// The palette the lit pictures carry: index i as the grey i, so that any viewer
// shows the height map with height as brightness. The show never applies it.
std::array<std::uint8_t, 768> GreyPalette() {
  std::array<std::uint8_t, 768> rgb{};
  for (int i = 0; i < 256; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = i;
  return rgb;
}

// The closing picture carries the adapter's default colours in 8 bits, so that a
// viewer shows it as the show does.
std::array<std::uint8_t, 768> DefaultColours() {
  std::array<std::uint8_t, 768> rgb{};
  const auto& dac = pc::DefaultGraphicsPalette();
  for (int i = 0; i < 768; ++i) rgb[i] = static_cast<std::uint8_t>(dac[i] << 2 | dac[i] >> 4);
  return rgb;
}

struct Picture {
  int number;
  Pixels pixels;
  std::set<int> values;
  bool extra_run;
  bool default_colours;
};

void Write(const std::string& dir, const Picture& picture) {
  std::set<int> found(picture.pixels.begin(), picture.pixels.end());
  if (found != picture.values) {
    std::string list;
    for (int v : found) list += " " + std::to_string(v);
    Fail("picture " + std::to_string(picture.number) + " holds the values" + list +
         ", not its own set");
  }
  const auto bytes =
      EncodePcx(picture.pixels, picture.default_colours ? DefaultColours() : GreyPalette(),
                picture.extra_run);
  const std::string path = dir + "/picture" + std::to_string(picture.number) + ".pcx";
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
      std::fflush(file.get()) != 0) {
    Fail("cannot write " + path + ": " + std::strerror(errno));
  }
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-pictures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  Fonts fonts;
  cairo_font_face_t* block = fonts.Load(kBlockFont);
  cairo_font_face_t* script = fonts.Load(kScriptFont);
  cairo_font_face_t* script_bold = fonts.Load(kScriptBoldFont);
  cairo_font_face_t* small = fonts.Load(kSmallFont);

  const std::set<int> cartoon = {0, 92, 93, 99, 118, 120, 247, 249};
  std::set<int> cartoon_marked = cartoon;
  cartoon_marked.insert(250);
  const Picture pictures[] = {
      {1, Seesaw(+1), {0, 247}, false, false},
      {2, Seesaw(-1), {0, 247}, false, false},
      {3, Cartoon(false), cartoon, false, false},
      {4, Cartoon(true), cartoon_marked, false, false},
      {5, Name(block), {0, 247}, false, false},
      {6, Word(script, "thanks"), {0, 31}, true, false},
      {7, Word(script, "goodbye"), {0, 31}, true, false},
      {8, Closing(block, script_bold, small), {0, 31, 92}, true, true},
  };
  for (const Picture& picture : pictures) Write(dir, picture);
  return 0;
}
