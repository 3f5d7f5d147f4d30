/*
 * Keeps each mirrored setting in a heap object made on the first call and never freed, so
 * references stay valid until the process ends. Callers read and assign through the reference
 * without a lock.
 */
#include "model/SettingsVariables.h"

bool& subscribeToBeta() {
    static auto* value = new bool(false);
    return *value;
}

std::uint32_t& safetyBufferCount() {
    static auto* value = new std::uint32_t(2);
    return *value;
}

std::map<std::string, float>& deviceVolumes() {
    static auto* value = new std::map<std::string, float>;
    return *value;
}

double& secondsPerSilence() {
    static auto* value = new double(1.0);
    return *value;
}

bool& globalBypassOn() {
    static auto* value = new bool(false);
    return *value;
}

bool& aggregateMode() {
    static auto* value = new bool(true);
    return *value;
}

bool& aggregateDriftCorrection() {
    static auto* value = new bool(true);
    return *value;
}

// The 6 lasts only until loading: with nothing stored, loadDefaults sets the vocabulary's 2.
std::uint32_t& multichannelCount() {
    static auto* value = new std::uint32_t(6);
    return *value;
}

bool& firstLaunch() {
    static auto* value = new bool(false);
    return *value;
}
