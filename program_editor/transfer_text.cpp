/*
 * Builds the message shown when a program read or write stops. transferFailureText picks the
 * wording by transfer kind. For a write, position is an upload word index, named by
 * uploadEntryName together with its register address in hex. For a read, it is a scan step, named
 * by readBlockName.
 */
#include "program_editor/transfer_text.h"

#include "modbus/link_state.h"
#include "modbus/request_builder.h"
#include "modbus/scan_steps.h"

#include <cstdio>

namespace qlx8::program_editor {

namespace {

constexpr int kSettingsWords = 24;
constexpr const char* kSettingNames[] = {"Step Max.", "Loop Count", "Link Pattern"};
constexpr int kFirstSetValueStep = 65;
constexpr int kFirstExecTimeStep = 73;

std::string ofPattern(int pattern) {
    return " of Pattern " + std::to_string(pattern);
}

std::string hex(int address) {
    char text[8];
    // At least four upper-case hex digits: 26 becomes "0x001A".
    std::snprintf(text, sizeof text, "0x%04X", address);
    return text;
}

std::string reason(modbus::TransferFailure why) {
    switch (why) {
    case modbus::TransferFailure::Refused:
        return "the controller refused it";
    case modbus::TransferFailure::NoAnswer:
        return "no answer after " + std::to_string(modbus::kProgramTries) + " tries";
    case modbus::TransferFailure::LinkClosed:
        return "the link closed";
    case modbus::TransferFailure::ControllerSwitched:
        return "another controller was chosen";
    }
    // A value outside the four named reasons gives an empty text.
    return {};
}

} // namespace

std::string uploadEntryName(int position) {
    if (position < 0 || position >= modbus::kProgramWordCount)
        return "position " + std::to_string(position);
    // The first 24 words are the three settings rows of 8 patterns: 10 is "Loop Count of Pattern
    // 2".
    if (position < kSettingsWords)
        return std::string(kSettingNames[position / 8]) + ofPattern(position % 8);
    // After them, set values and execute times alternate, with even positions being set values: 45
    // gives k 10 and "Execute Time 2 of Pattern 1".
    const int k = (position - kSettingsWords) / 2;
    const std::string kind = position % 2 == 0 ? "Set Value " : "Execute Time ";
    return kind + std::to_string(k % 8) + ofPattern(k / 8);
}

std::string readBlockName(int step) {
    if (step >= modbus::kFirstProgramStep && step < kFirstSetValueStep)
        return kSettingNames[step - modbus::kFirstProgramStep];
    // Step 66 reads "Set Values of Pattern 1".
    if (step >= kFirstSetValueStep && step < kFirstExecTimeStep)
        return "Set Values" + ofPattern(step - kFirstSetValueStep);
    if (step >= kFirstExecTimeStep && step <= modbus::kLastProgramStep)
        return "Execute Times" + ofPattern(step - kFirstExecTimeStep);
    return "step " + std::to_string(step);
}

std::string transferFailureText(modbus::ProgramTransfer transfer, int position, modbus::TransferFailure why) {
    if (transfer == modbus::ProgramTransfer::Write) {
        return "Write stopped, the program was not written completely: " + uploadEntryName(position) + " (" +
               hex(modbus::kProgramUploadBase + position) + "), " + reason(why);
    }
    return "Read did not complete, the table is unchanged: " + readBlockName(position) + ", " + reason(why);
}

} // namespace qlx8::program_editor
