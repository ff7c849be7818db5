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

}  // namespace show
