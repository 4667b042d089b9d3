/*
 * Builds the two verdict sounds as 16-bit samples and packs them, and a 16 x 16 icon, into
 * complete file images held in strings. Each sound generator fills a zero buffer, so silence
 * surrounds the signal, and EncodeWave wraps any sample vector in a 44-byte PCM WAVE header. Every
 * multi-byte field goes through PutLe. MakeIconFile writes the icon directory, bitmap header,
 * palette, pixels and mask in one pass.
 */
#include "tools/resource_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kFullScale = 32767.0;
constexpr int kToneRampSamples = 44; // 4 ms fades keep the tone free of clicks

// Appends the low `bytes` bytes of value, least significant first; 0x1234 with bytes 2 appends
// 0x34 then 0x12.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

double Sine(double hz, int sample) {
    return std::sin(2.0 * std::numbers::pi * hz * sample / kSoundSampleRate);
}

} // namespace

std::vector<std::int16_t> MakeOkSamples() {
    std::vector<std::int16_t> samples(kOkSoundSamples, 0);
    for (int i = 0; i < kOkToneSamples; ++i) {
        // edge is the distance to the nearer end of the tone, so the level rises over the first 44
        // samples and falls over the last 44; i = 22 gives ramp 0.5.
        const int edge = std::min(i, kOkToneSamples - 1 - i);
        const double ramp = std::min(1.0, double(edge) / kToneRampSamples);
        const double value = kOkToneAmplitude * kFullScale * ramp * Sine(kOkToneHz, i);
        samples[kOkSilenceSamples + i] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

std::vector<std::int16_t> MakeErrorSamples() {
    // A low buzz whose 8th and 10th harmonics (784 Hz, 980 Hz) dominate,
    // driven well past full scale and clipped.
    struct Partial {
        int harmonic;
        double weight;
    };
    constexpr Partial kPartials[] = {{1, 0.35}, {3, 0.25}, {5, 0.2}, {8, 1.0}, {10, 0.9}};
    constexpr double kDrive = 2.5;
    std::vector<std::int16_t> samples(kErrorSoundSamples, 0);
    for (int i = 0; i < kErrorBuzzSamples; ++i) {
        double value = 0.0;
        for (const auto& p : kPartials) {
            value += p.weight * Sine(kErrorBuzzFundamentalHz * p.harmonic, i);
        }
        // The weights sum to 2.7, so the driven sum can reach 6.75; clamping to ±1 before scaling
        // keeps the int16 cast in range.
        value = std::clamp(kDrive * value, -1.0, 1.0) * kFullScale;
        samples[kErrorSilenceSamples + i] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

std::string EncodeWave(const std::vector<std::int16_t>& samples) {
    constexpr int kChannels = 1;
    constexpr int kBitsPerSample = 16;
    constexpr int kBlockAlign = kChannels * kBitsPerSample / 8;
    // Two bytes a sample: 5772 samples give 11544 data bytes.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * kBlockAlign);
    std::string out = "RIFF";
    // Counts everything after this field: 36 bytes of "WAVE", fmt chunk and data header, plus the
    // samples.
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, kChannels, 2);
    PutLe(out, kSoundSampleRate, 4);
    // Byte rate is 11025 × 2 = 22050.
    PutLe(out, kSoundSampleRate * kBlockAlign, 4);
    PutLe(out, kBlockAlign, 2);
    PutLe(out, kBitsPerSample, 2);
    out += "data";
    PutLe(out, dataBytes, 4);
    for (const std::int16_t s : samples) {
        // The unsigned cast keeps the two's-complement bit pattern, so negative samples are
        // written correctly.
        PutLe(out, static_cast<std::uint16_t>(s), 2);
    }
    return out;
}

std::string MakeIconFile() {
    constexpr int kSize = 16;
    constexpr int kColours = 16;
    constexpr int kPixelBytes = kSize * kSize / 2; // 4 bits a pixel, rows already 4-byte aligned
    constexpr int kMaskRowBytes = 4;               // 16 bits padded to 32
    constexpr int kHeaderBytes = 40;
    // 40 + 64 + 128 + 64 = 296 bytes.
    constexpr int kImageBytes = kHeaderBytes + kColours * 4 + kPixelBytes + kSize * kMaskRowBytes;
    // The standard 16-colour palette (blue, green, red, reserved).
    constexpr std::uint32_t kPalette[kColours] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    constexpr int kBlack = 0, kGreen = 10, kWhite = 15;
    // A barcode on a white label, with a green bar under it: a good scan.
    constexpr const char* kBars = "1101001110100111"; // '1' is a black bar column

    std::string out;
    PutLe(out, 0, 2); // icon directory
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(kColours);
    out.push_back(0);
    PutLe(out, 1, 2); // planes
    PutLe(out, 4, 2); // bits per pixel
    PutLe(out, kImageBytes, 4);
    // Image data starts after the 6-byte directory header and its single 16-byte entry.
    PutLe(out, 6 + 16, 4);

    PutLe(out, kHeaderBytes, 4); // bitmap header; height counts image and mask
    PutLe(out, kSize, 4);
    PutLe(out, kSize * 2, 4);
    PutLe(out, 1, 2);
    PutLe(out, 4, 2);
    for (int i = 0; i < 6; ++i) {
        PutLe(out, 0, 4);
    }
    for (const std::uint32_t colour : kPalette) {
        PutLe(out, colour, 4);
    }
    // Rows 0 to 2 form the green bar at the bottom, and rows 3, 4 and 15 are plain white label.
    for (int row = 0; row < kSize; ++row) { // bottom row first
        for (int x = 0; x < kSize; x += 2) {
            auto pixel = [&](int column) {
                if (row <= 2) {
                    return kGreen;
                }
                const bool bar =
                    row >= 5 && row <= 14 && column >= 1 && column <= 14 && kBars[column] == '1';
                return bar ? kBlack : kWhite;
            };
            // Two pixels a byte, the left one in the high nibble.
            out.push_back(static_cast<char>((pixel(x) << 4) | pixel(x + 1)));
        }
    }
    out.append(kSize * kMaskRowBytes, '\0'); // fully opaque
    return out;
}
