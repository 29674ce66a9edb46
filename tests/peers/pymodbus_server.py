"""A pymodbus serial server on one end of a socat pseudo-terminal pair.

Holds holding registers 0..65535 (zero unless --set gives a value) for one
station, at 8N1. Prints "ready" once its port is open; on SIGTERM prints
"0xADDR=VALUE" for each --report address and exits after stopping socat.
Both it and socat end when their parent dies.

With --answer-delay it takes that many milliseconds over every request before
answering, as real controllers do.

Usage: pymodbus_server.py --mode ascii|rtu --server-link PATH --client-link PATH
       [--station N] [--set ADDR=VALUE ...] [--report ADDR ...] [--answer-delay MS]
"""

import argparse
import asyncio
import ctypes
import os
import signal
import subprocess
import sys
import time


from peer_imports import FRAMERS, missing_module

try:
    import serial_asyncio  # noqa: F401  (the serial server runs on it)
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
    from pymodbus.server.async_io import StartAsyncSerialServer
except ImportError as missing:
    missing_module(missing)
LINK_WAIT_SECONDS = 10
PR_SET_PDEATHSIG = 1


def number(text):
    return int(text, 0)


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
    parser.add_argument("--answer-delay", type=int, default=0)
    return parser.parse_args()


def end_with_parent():
    """Has the kernel send SIGTERM to this process when its parent dies, so a crashed test leaves nothing."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_socat(server_link, client_link):
    try:
        return subprocess.Popen(
            ["socat", "-d", "-d", f"pty,raw,echo=0,link={server_link}", f"pty,raw,echo=0,link={client_link}"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=end_with_parent,
        )
    except FileNotFoundError:
        sys.exit("socat is missing: install the Debian package socat")


def wait_for_links(socat, links):
    deadline = time.monotonic() + LINK_WAIT_SECONDS
    while not all(os.path.exists(link) for link in links):
        if time.monotonic() > deadline or socat.poll() is not None:
            sys.exit("socat did not create the pseudo-terminal pair")
        time.sleep(0.02)


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class SlowDataBlock(ModbusSequentialDataBlock):
    """Registers that take their time: the server answers only after each access."""

    def __init__(self, delay_seconds):
        super().__init__(0, [0] * 65536)
        self.delay_seconds = delay_seconds

    def getValues(self, address, count=1):
        time.sleep(self.delay_seconds)
        return super().getValues(address, count)

    def setValues(self, address, values):
        time.sleep(self.delay_seconds)
        super().setValues(address, values)


def make_context(station, assignments, delay_seconds):
    registers = SlowDataBlock(delay_seconds)
    for address, value in assignments:
        ModbusSequentialDataBlock.setValues(registers, address, [value])
    slave = ModbusSlaveContext(hr=registers, zero_mode=True)
    return ModbusServerContext(slaves={station: slave}, single=False), slave


async def serve(arguments):
    context, slave = make_context(arguments.station, arguments.set, arguments.answer_delay / 1000)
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


def main():
    arguments = parse_arguments()
    signal.signal(signal.SIGTERM, leave)
    end_with_parent()
    socat = start_socat(arguments.server_link, arguments.client_link)
    try:
        wait_for_links(socat, [arguments.server_link, arguments.client_link])
        asyncio.run(serve(arguments))
    finally:
        stop(socat)


if __name__ == "__main__":
    main()
