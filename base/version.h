#pragma once
// The program's version text and window title.

inline constexpr const char* PITCHMOOR_VERSION = "v0.1.5";
inline constexpr const char* PITCHMOOR_TITLE = "Pitchmoor v0.1.5";
