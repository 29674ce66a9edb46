#pragma once

#include <cstdint>

namespace qlx8::modbus {

// Bounds of the scan: status 0-6, secret codes 7-11, parameters 12-48, tune
// values 49-61, ramp/soak program 62-80, firmware version 81.
inline constexpr int kFirstSecretStep = 7;
inline constexpr int kLastSecretStep = 11;
inline constexpr int kFirstParameterStep = 12;
inline constexpr int kLastParameterStep = 48;
inline constexpr int kFirstTuneStep = 49;
inline constexpr int kLastTuneStep = 61;
inline constexpr int kFirstProgramStep = 62;
inline constexpr int kLastProgramStep = 80;
inline constexpr int kVersionStep = 81;
inline constexpr int kStepCount = 82;

// The register block one scan step reads.
struct ReadBlock {
    std::uint16_t address = 0;
    int count = 0;
};

struct ScanContext {
    int channelCount = 8;
    bool alternateCycle = false;
    int alternatePhase = 0;
    int accessLevel = 0;
};

// The block read at `step` (0..81) in the given state of the scan.
ReadBlock readBlockOf(int step, const ScanContext& context);

} // namespace qlx8::modbus
