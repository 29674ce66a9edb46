// The simulator's request handler on any frame: no reply, or a reply that is itself a well-formed answer in
// the request's framing (the first byte chooses ASCII, RTU or Modbus TCP).
#include "modbus/frame_codec.h"
#include "sim/modbus_server.h"
#include "sim/register_model.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qlx8;
    fuzz::FuzzInput input(data, size);
    constexpr modbus::Mode kModes[] = {modbus::Mode::Ascii, modbus::Mode::Rtu, modbus::Mode::Tcp};
    const modbus::Mode mode = kModes[input.byte() % std::size(kModes)];
    // Each input starts from a fresh controller: copied into the same storage each time, which is much
    // cheaper than building one or allocating its registers again.
    static const sim::RegisterModel fresh{sim::ModelConfig{}};
    static sim::RegisterModel model = fresh;
    model = fresh;
    sim::ModbusServer server(model);
    const std::optional<modbus::Frame> reply = server.handle(input.rest(), mode);
    if (!reply)
        return 0;
    if (reply->size() < 4)
        std::abort();
    const int station = mode == modbus::Mode::Ascii ? modbus::hexPairToByte((*reply)[1], (*reply)[2])
                        : mode == modbus::Mode::Rtu
                            ? static_cast<std::uint8_t>((*reply)[0])
                            : static_cast<std::uint8_t>((*reply)[modbus::kMbapHeaderLength]);
    if (!modbus::validateResponse(*reply, mode, station).valid)
        std::abort();
    return 0;
}
