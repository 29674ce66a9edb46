// Per-frame cost of the link's pure parts: building requests, checking answers, matching them
// to their request, decoding them into the main window, and parsing typed values.
#include "device/control_surface.h"
#include "device/device_state.h"
#include "device/main_decoder.h"
#include "device/main_form.h"
#include "modbus/frame_codec.h"
#include "modbus/link_operations.h"
#include "modbus/parse_scaled.h"
#include "modbus/request_builder.h"
#include "modbus/response_match.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using qlx8::modbus::Mode;

// The controller's answer to a read of 8 registers from station 1, words 1000..1007.
std::string eightRegisterAnswer(Mode mode) {
    // Station 1, function code 3 and a byte count of 16, for eight words of two bytes each.
    std::string body = qlx8::modbus::byteToHex(1) + qlx8::modbus::byteToHex(3) + qlx8::modbus::byteToHex(16);
    for (int i = 0; i < 8; ++i)
        body += qlx8::modbus::byteToHex((1000 + i) >> 8) + qlx8::modbus::byteToHex((1000 + i) & 0xFF);
    // The frame is built in ASCII form with its LRC, then converted for RTU, so both modes carry
    // the same registers.
    const std::string ascii = ":" + body + qlx8::modbus::lrcOf(":" + body) + "\r\n";
    return mode == Mode::Ascii ? ascii : qlx8::modbus::asciiToRtu(ascii);
}

Mode modeOf(const benchmark::State& state) {
    // Argument 0 selects ASCII and any other value RTU; the benchmarks register 0 and 1.
    return state.range(0) == 0 ? Mode::Ascii : Mode::Rtu;
}

void BM_BuildReadRequest(benchmark::State& state) {
    const Mode mode = modeOf(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(qlx8::modbus::buildReadRequest(1, 0x4700, 8, mode));
}
BENCHMARK(BM_BuildReadRequest)->Arg(0)->Arg(1)->ArgName("rtu");

void BM_ValidateResponse(benchmark::State& state) {
    const Mode mode = modeOf(state);
    const std::string answer = eightRegisterAnswer(mode);
    for (auto _ : state)
        benchmark::DoNotOptimize(qlx8::modbus::validateResponse(answer, mode, 1));
}
BENCHMARK(BM_ValidateResponse)->Arg(0)->Arg(1)->ArgName("rtu");

void BM_Crc16(benchmark::State& state) {
    const std::string answer = eightRegisterAnswer(Mode::Rtu);
    // Times crc16Of over the whole RTU answer built above.
    for (auto _ : state)
        benchmark::DoNotOptimize(qlx8::modbus::crc16Of(answer));
}
BENCHMARK(BM_Crc16);

void BM_ResponseMatches(benchmark::State& state) {
    // The answer is validated once before the loop, so only the matching against the request is
    // timed.
    const qlx8::modbus::Response response =
        qlx8::modbus::validateResponse(eightRegisterAnswer(Mode::Rtu), Mode::Rtu, 1);
    const qlx8::modbus::Request request{qlx8::modbus::FunctionCode::ReadHoldingRegisters, 0x4700, 8};
    for (auto _ : state)
        benchmark::DoNotOptimize(qlx8::modbus::responseMatches(response, request));
}
BENCHMARK(BM_ResponseMatches);

// One answer of each status step decoded into the main window's controls (an in-memory
// window: the decoding's own cost, without painting).
void BM_DecodeStatusStep(benchmark::State& state) {
    qlx8::device::MemorySurface surface(qlx8::device::mainForm());
    qlx8::device::DeviceState deviceState;
    qlx8::device::MainDecoder decoder(surface, deviceState);
    qlx8::modbus::LinkState link;
    qlx8::modbus::linkOpened(link);
    qlx8::modbus::RegisterWords words{};
    // Every register word is filled, starting at 250 and rising by one, so each step has distinct
    // values to decode.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(250 + i);
    const int step = static_cast<int>(state.range(0));
    for (auto _ : state)
        decoder.decode(step, link, words, 8);
}
BENCHMARK(BM_DecodeStatusStep)->DenseRange(0, 6)->ArgName("step");

void BM_ParseScaled(benchmark::State& state) {
    // Three numbers (one with leading spaces, one at the top of a signed word) and two texts that
    // are not numbers, so both outcomes of the parse are timed.
    const std::string texts[] = {"123.4", "  -7.25", "32767", "1.2.3", "abc"};
    for (auto _ : state) {
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(qlx8::modbus::parseScaled(text, 1));
    }
    // Items count the texts parsed, five per iteration, so the reported rate is per text.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(texts)));
}
BENCHMARK(BM_ParseScaled);

} // namespace

BENCHMARK_MAIN();
