// The build date as the image information shows it: "Mmm dd yyyy", the day
// right-aligned in two places ("Oct  9 2000"), computed at compile time from
// the build time in seconds since 1970-01-01 UTC.
#pragma once

#include <cstdint>

namespace kav {

struct DateText {
    char text[12];  // 11 characters and a NUL
};

constexpr DateText format_build_date(std::int64_t epoch_seconds) {
    // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
    std::int64_t days = epoch_seconds / 86400 - (epoch_seconds % 86400 < 0 ? 1 : 0);
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    constexpr const char* names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    DateText out{};
    for (int i = 0; i < 3; ++i) out.text[i] = names[(month - 1) * 3 + i];
    out.text[3] = ' ';
    out.text[4] = day >= 10 ? char('0' + day / 10) : ' ';
    out.text[5] = char('0' + day % 10);
    out.text[6] = ' ';
    for (int i = 3; i >= 0; --i) {
        out.text[7 + i] = char('0' + year % 10);
        year /= 10;
    }
    return out;
}

}  // namespace kav
