// Proportional layout of the main window: the eleven controls and the font
// scale with the client area from a 784 x 561 reference.
#pragma once

#include <array>

inline constexpr int kMainControlCount = 11;
inline constexpr double kReferenceClientWidth = 784.0;
inline constexpr double kReferenceClientHeight = 561.0;
inline constexpr int kReferenceFontHeight = 56;

struct ControlRect {
    int x, y, width, height;
    friend bool operator==(const ControlRect&, const ControlRect&) = default;
};

struct MainLayout {
    // In creation order: Input caption, input field, Source caption, reference
    // value, Count caption, count value, Error caption, error value, Reset,
    // View Log, Interval.
    std::array<ControlRect, kMainControlCount> controls;
    int fontHeight;
};

// Each coordinate is floor(reference value x scale of its axis).
MainLayout ComputeMainLayout(int clientWidth, int clientHeight);
