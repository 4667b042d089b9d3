#include "tools/resource_art.h"

#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

const std::filesystem::path kResources = QUORVEL_RESOURCES_DIR;

std::uint32_t ReadLe(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

// Index of the first sample whose magnitude exceeds `threshold`.
int FirstSound(const std::vector<std::int16_t>& samples, int threshold) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > threshold) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(ResourceArt, CommittedFilesAreTheGeneratorsExactOutput) {
    EXPECT_EQ(ReadFileBytes(kResources / "ok.wav"), EncodeWave(MakeOkSamples()));
    EXPECT_EQ(ReadFileBytes(kResources / "error.wav"), EncodeWave(MakeErrorSamples()));
    EXPECT_EQ(ReadFileBytes(kResources / "quorvel.ico"), MakeIconFile());
}

TEST(ResourceArt, WaveHeaderIsMono16BitPcmAt11025Hz) {
    for (const auto& [name, samples] :
         {std::pair{"ok", kOkSoundSamples}, {"error", kErrorSoundSamples}}) {
        SCOPED_TRACE(name);
        const std::string wave = ReadFileBytes(kResources / (std::string(name) + ".wav"));
        ASSERT_EQ(wave.size(), 44u + 2u * samples);
        EXPECT_EQ(wave.substr(0, 4), "RIFF");
        EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(ReadLe(wave, 20, 2), 1u);     // PCM
        EXPECT_EQ(ReadLe(wave, 22, 2), 1u);     // mono
        EXPECT_EQ(ReadLe(wave, 24, 4), 11025u); // samples a second
        EXPECT_EQ(ReadLe(wave, 34, 2), 16u);    // bits
        EXPECT_EQ(wave.substr(36, 4), "data");
        EXPECT_EQ(ReadLe(wave, 40, 4), 2u * samples);
    }
}

TEST(ResourceArt, OkSoundIsAQuarterScaleToneNear3kHzAfter30ms) {
    const auto samples = MakeOkSamples();
    ASSERT_EQ(samples.size(), 5772u);
    const int start = FirstSound(samples, 0);
    EXPECT_NEAR(start, 331, 2);
    int peak = 0;
    int crossings = 0;
    int last = start;
    for (int i = start + 1; i < static_cast<int>(samples.size()); ++i) {
        peak = std::max(peak, std::abs(int{samples[i]}));
        if ((samples[i - 1] < 0) != (samples[i] < 0)) {
            ++crossings;
        }
        if (samples[i] != 0) {
            last = i;
        }
    }
    const double toneSeconds = (last - start) / 11025.0;
    EXPECT_NEAR(toneSeconds, 0.13, 0.01);
    EXPECT_NEAR(crossings / 2.0 / toneSeconds, 3000.0, 100.0);
    EXPECT_NEAR(peak / 32767.0, 0.25, 0.03);
}

TEST(ResourceArt, ErrorSoundIsAClippedBuzzAfter40ms) {
    const auto samples = MakeErrorSamples();
    ASSERT_EQ(samples.size(), 5632u);
    EXPECT_NEAR(FirstSound(samples, 0), 441, 2);
    int clipped = 0;
    int end = 0;
    for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
        clipped += std::abs(int{samples[i]}) >= 32767;
        if (std::abs(int{samples[i]}) > 100) {
            end = i;
        }
    }
    EXPECT_GT(clipped, 400);
    EXPECT_NEAR((end - 441) / 11025.0, 0.37, 0.01);
    // Near silence after the buzz: the last 0.05 s hold nothing audible.
    EXPECT_LT(end, 5632 - 11025 / 20);
}

TEST(ResourceArt, IconIsOne16By16ImageWith16Colours) {
    const std::string icon = ReadFileBytes(kResources / "quorvel.ico");
    ASSERT_GE(icon.size(), 22u);
    EXPECT_EQ(ReadLe(icon, 2, 2), 1u); // an icon
    EXPECT_EQ(ReadLe(icon, 4, 2), 1u); // one image
    EXPECT_EQ(static_cast<std::uint8_t>(icon[6]), 16u);
    EXPECT_EQ(static_cast<std::uint8_t>(icon[7]), 16u);
    EXPECT_EQ(static_cast<std::uint8_t>(icon[8]), 16u);
    EXPECT_EQ(ReadLe(icon, 12, 2), 4u); // bits per pixel
    EXPECT_EQ(icon.size(), 22u + ReadLe(icon, 14, 4));
}

} // namespace
