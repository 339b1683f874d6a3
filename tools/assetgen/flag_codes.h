#pragma once
// Country codes of the flag atlas "png/ui/flags.png", in atlas order: code i
// sits in the 18 x 12 cell at column i % 14, row i / 14 (x = 18 * column,
// y = 12 * row). One list for the generator that draws the atlas and for the
// server browser that picks cells, so the two cannot drift apart.

#include <cstring>

inline constexpr int FLAG_CODE_COUNT = 251;
inline constexpr int FLAG_ATLAS_SIZE = 256;   // pixels, square
inline constexpr int FLAG_CELL_WIDTH = 18;    // pixels; 18 / 256 = 0.0703125
inline constexpr int FLAG_CELL_HEIGHT = 12;   // pixels; 12 / 256 = 0.046875
inline constexpr int FLAG_ATLAS_COLUMNS = 14;
// The cell shown for a code that is not in the table (v = 0.9375).
inline constexpr int FLAG_UNKNOWN_COLUMN = 0;
inline constexpr int FLAG_UNKNOWN_ROW = 20;

// Sorted by byte order; "LAN" (servers found on the local network) is one of them.
inline constexpr const char* FLAG_CODES[FLAG_CODE_COUNT] = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "AS", "AT", "AU",
    "AW", "AX", "AZ", "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM",
    "BN", "BO", "BR", "BS", "BT", "BV", "BW", "BY", "BZ", "CA", "CC", "CD", "CF", "CG",
    "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CS", "CU", "CV", "CX", "CY", "CZ",
    "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI",
    "FJ", "FK", "FM", "FO", "FR", "FX", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI",
    "GL", "GM", "GN", "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN",
    "HR", "HT", "HU", "ID", "IE", "IL", "IN", "IO", "IQ", "IR", "IS", "IT", "JE", "JM",
    "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LAN", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD",
    "ME", "MF", "MG", "MH", "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT",
    "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE", "NF", "NG", "NI", "NL", "NO",
    "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM", "PN",
    "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC",
    "SD", "SE", "SG", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "ST", "SV",
    "SY", "SZ", "TC", "TD", "TF", "TG", "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TP",
    "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY", "UZ", "VA", "VC", "VE",
    "VG", "VI", "VN", "VU", "WF", "WS", "XT", "YE", "YT", "YU", "ZA", "ZM", "ZW",
};

// Index of `code` in FLAG_CODES, or -1 when it is not there (also for null).
inline int flag_code_index(const char* code) {
    if (!code) return -1;
    int lo = 0, hi = FLAG_CODE_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(FLAG_CODES[mid], code);
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}
