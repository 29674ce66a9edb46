/*
 * Builds TrafficRecord values for the traffic tests without a live link. readRecord makes a
 * function 03 read tagged with its scan step; writeRecord makes a function 06 write tagged with
 * its write flow. Each takes the outcome, any decoded reply message and the frame fault the test
 * wants, and fields left out keep the record's own defaults.
 */
#pragma once

#include "traffic/traffic_record.h"

#include <string>
#include <vector>

namespace qlx8::traffic::test {

// A finished read of `count` registers from `address` at scan step `step`.
inline TrafficRecord readRecord(std::uint16_t address, std::uint16_t count, int step,
                                modbus::TransactionOutcome outcome, std::vector<std::uint8_t> message = {},
                                modbus::FrameFault fault = modbus::FrameFault::None,
                                std::string received = {}) {
    TrafficRecord record;
    record.step = step;
    record.request = {modbus::FunctionCode::ReadHoldingRegisters, address, count};
    record.outcome = outcome;
    record.fault = fault;
    record.message = std::move(message);
    // received is the raw text that arrived; the descriptions count it for a partial time-out or a
    // short frame.
    record.received = std::move(received);
    return record;
}

// A finished write of `value` to `address` from the write flow `kind`.
inline TrafficRecord writeRecord(std::uint16_t address, std::uint16_t value, modbus::WriteKind kind,
                                 modbus::TransactionOutcome outcome, std::vector<std::uint8_t> message = {},
                                 modbus::FrameFault fault = modbus::FrameFault::None) {
    // A write record sets no step and no received bytes; its origin is given by the write kind
    // instead.
    TrafficRecord record;
    record.write = kind;
    // Here the third request field holds the value written, where a read's holds the register
    // count.
    record.request = {modbus::FunctionCode::WriteSingleRegister, address, value};
    record.outcome = outcome;
    record.fault = fault;
    record.message = std::move(message);
    return record;
}

} // namespace qlx8::traffic::test
