/*
 * Formats the connection's latency and the output gain for display. latencyLabelText reads the
 * shared connection at each call, so its text is a snapshot to be asked for again after a change.
 * The gain is one process-long float that statusVolume hands out by reference, shared without a
 * lock.
 */
#include "engine/EngineReadouts.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/UnitAbbreviations.h"
#include "platform/foundation/NumberText.h"

namespace {

constexpr std::size_t kLevelWidth = 5;

// A sample count outside what an unsigned 32-bit number holds is clamped, never converted
// out of range (a latency or rate far beyond any device).
std::uint32_t clampedSampleCount(double samples) {
    // NaN needs its own test: it fails both comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(samples) || samples <= 0) return 0;
    if (samples >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(samples);
}

}  // namespace

float& statusVolume() {
    static auto* volume = new float(1.0f);
    return *volume;
}

appkit::AttributedString latencyLabelText() {
    const auto connection = sharedEngineConnection();
    const std::uint32_t milliseconds = connection->pluginLatency;
    // At 44100 Hz, 3 ms is 132.3 samples and shows as 133.
    const std::uint32_t samples = clampedSampleCount(std::ceil(connection->sampleRate / 1000 * milliseconds));
    appkit::AttributedString text;
    text.string =
        std::to_string(milliseconds) + "  " + unitMilliseconds() + "\n" + std::to_string(samples) + " " + unitSamples();
    if (engineNeighbours().fontIsAvailable(kLatencyFontName)) text.font = appkit::Font{kLatencyFontName, kLatencyFontSize};
    text.paragraphStyle = std::make_shared<appkit::ParagraphStyle>();
    text.paragraphStyle->alignment = appkit::TextAlignment::right;
    return text;
}

std::string outputLevelLabel() {
    const float decibels = 20 * std::log10(statusVolume());
    std::string level = fnd::formatFixed(decibels, 1);
    level.resize(kLevelWidth, ' ');
    std::string text = level + " " + unitDecibels();
    // Both forms are equally long: a gain of 0.5 gives "-6.0" padded to five plus a space, a gain
    // of 1 a space plus "0.0" padded to five.
    if (text.find('-') != std::string::npos) return text;
    return " " + level + unitDecibels();
}
