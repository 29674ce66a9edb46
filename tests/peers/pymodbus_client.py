"""Talks to a QLX-8 controller (or qlx8-sim) with the pymodbus serial or TCP client.

Reads the firmware version and the eight present values, writes channel 1's
integral time and reads it back, and checks that an unserved address gives
exception 2 (illegal data address). Exits 0 when every check holds; otherwise
prints each failed check and exits 1.

Usage: pymodbus_client.py --mode ascii|rtu --port PATH [--station N]
       pymodbus_client.py --mode tcp|rtu --tcp HOST:PORT [--station N]
With --tcp, tcp is Modbus TCP (MBAP) and rtu the RTU frames over TCP, as a serial device server
carries them.
"""

import argparse
import sys

from peer_imports import FRAMERS, missing_module

try:
    from pymodbus.client import ModbusSerialClient, ModbusTcpClient
    from pymodbus.framer.socket_framer import ModbusSocketFramer
    from pymodbus.pdu import ExceptionResponse
except ImportError as missing:
    missing_module(missing)

VERSION_ADDRESS = 0x47F1
VERSION_220 = 0x0220
PRESENT_VALUES_ADDRESS = 0x4700
CHANNELS = 8
INTEGRAL_TIME_READ = 0x4730
INTEGRAL_TIME_WRITE = 0x1030
INTEGRAL_TIME_VALUE = 123
UNSERVED_ADDRESS = 0x0000
ILLEGAL_DATA_ADDRESS = 2


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=sorted(FRAMERS) + ["tcp"], required=True)
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--port")
    where.add_argument("--tcp", metavar="HOST:PORT")
    parser.add_argument("--station", type=int, default=1)
    return parser.parse_args()


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, holds, message):
        if not holds:
            self.failures.append(message)
        return holds


def registers_of(reply, checks, what):
    """The reply's registers, or None (recorded as a failure) for an error or exception."""
    if not checks.expect(
        not reply.isError() and hasattr(reply, "registers"), f"{what}: no register reply, got {reply}"
    ):
        return None
    return reply.registers


def run(client, station, checks):
    version = registers_of(client.read_holding_registers(VERSION_ADDRESS, 1, slave=station), checks, "version")
    if version is not None:
        checks.expect(version == [VERSION_220], f"version: read {version}, expected [{VERSION_220:#06x}]")

    present = registers_of(
        client.read_holding_registers(PRESENT_VALUES_ADDRESS, CHANNELS, slave=station), checks, "present values"
    )
    if present is not None:
        checks.expect(len(present) == CHANNELS, f"present values: {len(present)} registers, expected {CHANNELS}")

    written = client.write_register(INTEGRAL_TIME_WRITE, INTEGRAL_TIME_VALUE, slave=station)
    if checks.expect(not written.isError(), f"write integral time: got {written}"):
        checks.expect(
            (written.address, written.value) == (INTEGRAL_TIME_WRITE, INTEGRAL_TIME_VALUE),
            f"write integral time: echo {written.address:#06x}={written.value}",
        )
    read_back = registers_of(
        client.read_holding_registers(INTEGRAL_TIME_READ, 1, slave=station), checks, "integral time read-back"
    )
    if read_back is not None:
        checks.expect(read_back == [INTEGRAL_TIME_VALUE], f"integral time read-back: {read_back}")

    refused = client.read_holding_registers(UNSERVED_ADDRESS, 1, slave=station)
    if checks.expect(isinstance(refused, ExceptionResponse), f"unserved address: got {refused}"):
        checks.expect(
            refused.exception_code == ILLEGAL_DATA_ADDRESS,
            f"unserved address: exception {refused.exception_code}, expected {ILLEGAL_DATA_ADDRESS}",
        )


def open_client(arguments):
    """The pymodbus client the arguments ask for, and where it goes, in words."""
    if arguments.tcp is None:
        client = ModbusSerialClient(
            arguments.port,
            framer=FRAMERS[arguments.mode],
            baudrate=9600,
            bytesize=8,
            parity="N",
            stopbits=1,
            timeout=2,
        )
        return client, arguments.port
    host, _, port = arguments.tcp.rpartition(":")
    framer = ModbusSocketFramer if arguments.mode == "tcp" else FRAMERS[arguments.mode]
    return ModbusTcpClient(host.strip("[]"), port=int(port), framer=framer, timeout=2), arguments.tcp


def main():
    arguments = parse_arguments()
    client, where = open_client(arguments)
    if not client.connect():
        sys.exit(f"cannot open {where}")
    checks = Checks()
    try:
        run(client, arguments.station, checks)
    finally:
        client.close()
    for failure in checks.failures:
        print(f"FAILED {failure}")
    if checks.failures:
        return 1
    print(f"pymodbus {arguments.mode} client: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
