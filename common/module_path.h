// Paths of files beside the running executable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Full path of `name` in the executable's folder, or none when the
// executable's path cannot be had or has no folder part. No length limit.
std::optional<std::u16string> BuildModuleFilePath(std::u16string_view name);

// Pure step of BuildModuleFilePath: `name` joined to the drive and folder of
// `exePath`, or none when `exePath` holds no folder separator.
std::optional<std::u16string> JoinBesideFile(std::u16string_view exePath, std::u16string_view name);
