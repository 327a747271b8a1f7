// The calendar time, in seconds since 1970, that the end-to-end tests' game
// sees: 2026-12-11 00:00:00 UTC.
#pragma once

#include <cstdint>

constexpr int64_t kEndToEndFixedTime = 1796947200;
