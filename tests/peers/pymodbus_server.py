"""A pymodbus server for one station: serial at 8N1, reached through a relay that plays the line, or
on a TCP port of 127.0.0.1.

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

With --tcp-port PORT it serves on 127.0.0.1:PORT instead (no relay, no line faults but
--answer-delay): --mode tcp is Modbus TCP (MBAP), --mode rtu or ascii that framing through the TCP
connection, as a serial device server passes a line's bytes. PORT 0 takes a free port; "ready PORT"
then names the one taken.

Usage: pymodbus_server.py --mode ascii|rtu --server-link PATH --client-link PATH
       [--station N] [--set ADDR=VALUE ...] [--report ADDR ...] [--fill-with-address]
       [--answer-delay MS] [--echo] [--duplicate [--duplicate-gap MS]]
       [--noise-burst BYTES [--noise-every N]] [--seed N]
       pymodbus_server.py --mode ascii|rtu|tcp --tcp-port PORT [--station N] [--set ADDR=VALUE ...]
       [--report ADDR ...] [--fill-with-address] [--answer-delay MS]
"""

import argparse
import asyncio
import ctypes
import signal
import sys
import time

from line_relay import LineRelay, PseudoTerminal
from peer_imports import FRAMERS, TCP_FRAMER, missing_module

try:
    import serial_asyncio  # noqa: F401  (the serial server runs on it)
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
    from pymodbus.server.async_io import ModbusTcpServer, StartAsyncSerialServer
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
    parser.add_argument("--mode", choices=sorted([*FRAMERS, "tcp"]), required=True)
    parser.add_argument("--server-link")
    parser.add_argument("--client-link")
    parser.add_argument("--tcp-port", type=within(0, 65535))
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
    arguments = parser.parse_args()
    if arguments.tcp_port is None and (arguments.mode == "tcp" or not arguments.server_link or not arguments.client_link):
        parser.error("a serial server needs --mode ascii|rtu, --server-link and --client-link")
    return arguments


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


async def start_serial_server(arguments, context):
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
    print("ready", flush=True)
    return server


async def start_tcp_server(arguments, context):
    framer = TCP_FRAMER if arguments.mode == "tcp" else FRAMERS[arguments.mode]
    server = ModbusTcpServer(context, framer=framer, address=("127.0.0.1", arguments.tcp_port))
    serving = asyncio.create_task(server.serve_forever())
    while server.server is None and not serving.done():
        await asyncio.sleep(0.01)
    if server.server is None:
        sys.exit(f"pymodbus could not listen on 127.0.0.1:{arguments.tcp_port}: {serving.exception()}")
    print(f"ready {server.server.sockets[0].getsockname()[1]}", flush=True)
    return server


async def serve(arguments):
    context, slave = make_context(arguments)
    if arguments.tcp_port is None:
        server = await start_serial_server(arguments, context)
    else:
        server = await start_tcp_server(arguments, context)

    stopped = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stopped.set)
    loop.add_signal_handler(signal.SIGINT, stopped.set)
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
    if arguments.tcp_port is not None:
        asyncio.run(serve(arguments))
        return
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
