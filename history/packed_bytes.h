// A station's line events as the store keeps them: deflated by zlib, at its
// fastest, since a day of lines a second apart says nearly the same few
// bytes again and again; read back whole, or found damaged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string Deflated(std::string_view bytes);
// None for bytes that are no deflated events.
std::optional<std::string> Inflated(std::string_view packed);
