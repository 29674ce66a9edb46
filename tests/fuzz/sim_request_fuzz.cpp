// The simulator's request handler on any frame: no reply, or a reply that is itself a well-formed answer in
// the request's framing.
#include "modbus/frame_codec.h"
#include "sim/modbus_server.h"
#include "sim/register_model.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qlx8;
    fuzz::FuzzInput input(data, size);
    const modbus::Mode mode = (input.byte() & 1) != 0 ? modbus::Mode::Rtu : modbus::Mode::Ascii;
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
    const int station = mode == modbus::Mode::Rtu ? static_cast<std::uint8_t>((*reply)[0])
                                                  : modbus::hexPairToByte((*reply)[1], (*reply)[2]);
    if (!modbus::validateResponse(*reply, mode, station).valid)
        std::abort();
    return 0;
}
