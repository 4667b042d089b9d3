// Makes the program's two verdict sounds and its icon, byte for byte. The
// files in resources/ are this code's output; a test keeps them in step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kSoundSampleRate = 11025;
inline constexpr int kOkSoundSamples = 5772;
inline constexpr int kOkSilenceSamples = 331; // 0.03 s
inline constexpr int kOkToneSamples = 1433;   // 0.13 s
inline constexpr double kOkToneHz = 3000.0;
inline constexpr double kOkToneAmplitude = 0.25; // of full scale
inline constexpr int kErrorSoundSamples = 5632;
inline constexpr int kErrorSilenceSamples = 441; // 0.04 s
inline constexpr int kErrorBuzzSamples = 4079;   // 0.37 s
inline constexpr double kErrorBuzzFundamentalHz = 98.0;

// 16-bit mono samples of each sound.
std::vector<std::int16_t> MakeOkSamples();
std::vector<std::int16_t> MakeErrorSamples();
// A complete PCM WAVE file of 16-bit mono samples at 11025 Hz.
std::string EncodeWave(const std::vector<std::int16_t>& samples);
// A 16 x 16, 16-colour icon file.
std::string MakeIconFile();
