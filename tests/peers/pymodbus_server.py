"""A pymodbus serial server for one station at 8N1, reached through a relay that plays the line.

Holds holding registers 0..65535: zero, or with --fill-with-address each its own address (a value
read from another register shows where it came from); --set gives single values. Prints "ready"
once its port is open; on SIGTERM prints "0xADDR=VALUE" for each --report address and exits. It
ends when its parent dies.

The client opens --client-link, pymodbus --server-link, two pseudo-terminals joined by the relay
of line_relay.py, which also plays the faults of real lines:
  --answer-delay MS     pymodbus takes that long over every request, read or write, before answering
  --echo                every byte the client sends comes straight back to it
  --duplicate           every answer reaches the client twice, the copy --duplicate-gap MS
                        (default 80) after it
  --noise-burst BYTES   after every --noise-every N-th answer (default 10), BYTES random bytes
                        (from --seed) reach the client once its next request is in, ahead of the
                        answer to it

Usage: pymodbus_server.py --mode ascii|rtu --server-link PATH --client-link PATH
       [--station N] [--set ADDR=VALUE ...] [--report ADDR ...] [--fill-with-address]
       [--answer-delay MS] [--echo] [--duplicate [--duplicate-gap MS]]
       [--noise-burst BYTES [--noise-every N]] [--seed N]
"""

import argparse
import asyncio
import ctypes
import signal
import sys
import time

from line_relay import LineRelay, PseudoTerminal
from peer_imports import FRAMERS, missing_module

try:
    import serial_asyncio  # noqa: F401  (the serial server runs on it)
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
    from pymodbus.server.async_io import StartAsyncSerialServer
except ImportError as missing:
    missing_module(missing)

PR_SET_PDEATHSIG = 1
REGISTER_COUNT = 65536
MAX_NOISE_BYTES = 65536


def number(text):
    return int(text, 0)


def within(low, high):
    def parse(text):
        value = number(text)
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{text} is not within {low}..{high}")
        return value

    return parse


def assignment(text):
    address, value = text.split("=", 1)
    return number(address), number(value)


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=sorted(FRAMERS), required=True)
    parser.add_argument("--server-link", required=True)
    parser.add_argument("--client-link", required=True)
    parser.add_argument("--station", type=int, default=1)
    parser.add_argument("--set", type=assignment, action="append", default=[])
    parser.add_argument("--report", type=number, action="append", default=[])
    parser.add_argument("--fill-with-address", action="store_true")
    parser.add_argument("--answer-delay", type=within(0, 60000), default=0)
    parser.add_argument("--echo", action="store_true")
    parser.add_argument("--duplicate", action="store_true")
    parser.add_argument("--duplicate-gap", type=within(0, 60000), default=80)
    parser.add_argument("--noise-burst", type=within(1, MAX_NOISE_BYTES))
    parser.add_argument("--noise-every", type=within(1, 1000000), default=10)
    parser.add_argument("--seed", type=number, default=1)
    return parser.parse_args()


def end_with_parent():
    """Has the kernel send SIGTERM to this process when its parent dies, so a crashed test leaves nothing."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class SlowDataBlock(ModbusSequentialDataBlock):
    """Registers that take their time: pymodbus checks every request's range once, reads and writes
    alike, before it answers."""

    def __init__(self, values, delay_seconds):
        super().__init__(0, values)
        self.delay_seconds = delay_seconds

    def validate(self, address, count=1):
        time.sleep(self.delay_seconds)
        return super().validate(address, count)


def make_context(arguments):
    values = list(range(REGISTER_COUNT)) if arguments.fill_with_address else [0] * REGISTER_COUNT
    for address, value in arguments.set:
        values[address] = value
    registers = SlowDataBlock(values, arguments.answer_delay / 1000)
    slave = ModbusSlaveContext(hr=registers, zero_mode=True)
    return ModbusServerContext(slaves={arguments.station: slave}, single=False), slave


async def serve(arguments):
    context, slave = make_context(arguments)
    server = await StartAsyncSerialServer(
        context=context,
        framer=FRAMERS[arguments.mode],
        port=arguments.server_link,
        baudrate=9600,
        bytesize=8,
        parity="N",
        stopbits=1,
        defer_start=True,
    )
    await server.start()
    if server.transport is None:
        sys.exit(f"pymodbus could not open {arguments.server_link}")

    stopped = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stopped.set)
    loop.add_signal_handler(signal.SIGINT, stopped.set)
    print("ready", flush=True)
    await stopped.wait()
    await server.shutdown()

    for address in arguments.report:
        value = slave.getValues(3, address, 1)[0]
        print(f"0x{address:04X}={value}", flush=True)


def leave(signum, frame):
    sys.exit(f"stopped by signal {signum} before serving")


def start_relay(arguments, client, server):
    relay = LineRelay(
        client,
        server,
        ascii_mode=arguments.mode == "ascii",
        echo=arguments.echo,
        duplicate_gap=arguments.duplicate_gap / 1000 if arguments.duplicate else None,
        noise_bytes=arguments.noise_burst or 0,
        noise_every=arguments.noise_every,
        seed=arguments.seed,
    )
    relay.start()
    return relay


def main():
    arguments = parse_arguments()
    signal.signal(signal.SIGTERM, leave)
    end_with_parent()
    client = PseudoTerminal(arguments.client_link)
    server = PseudoTerminal(arguments.server_link)
    relay = start_relay(arguments, client, server)
    try:
        asyncio.run(serve(arguments))
    finally:
        relay.stop()
        client.close()
        server.close()


if __name__ == "__main__":
    main()
