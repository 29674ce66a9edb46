#pragma once

#include "modbus/link_events.h"

#include <string>

namespace qlx8::program_editor {

// The entry an upload position (0..151) writes, by its grid headings: "Set Value 3 of Pattern 2".
std::string uploadEntryName(int position);

// The block a program read step (62..80) reads: "Execute Times of Pattern 1".
std::string readBlockName(int step);

// Why a program read or upload stopped, and where.
std::string transferFailureText(modbus::ProgramTransfer transfer, int position, modbus::TransferFailure why);

} // namespace qlx8::program_editor
