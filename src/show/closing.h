#pragma once

#include <string_view>

namespace show {

// The two credit lines, written as they stand: 60 and 59 characters.
inline constexpr std::string_view kCreditLine1 =
    "               K o L T   D U N E   T E L E M E C H A N i C S";
inline constexpr std::string_view kCreditLine2 =
    "                Code & Music by VOSK , Gfx by PLX44 & Nilso";

// The last text colour level of the credits' fade-in: entry 7 ends at
// (47, 47, 47), never the full 63.
inline constexpr int kCreditsLevel = 47;

// The music stops, the closing picture shows for about 6.6 seconds or until
// Escape, fades to black, and the credits fade in on a text screen. Ends the
// program with exit code 0; does not return.
[[noreturn]] void RunClosing();

}  // namespace show
