"""What both pymodbus scripts import, with the Debian package to install when a module is missing."""

import sys

PACKAGES = {
    "pymodbus": "python3-pymodbus",
    "serial": "python3-serial",
    "serial_asyncio": "python3-serial-asyncio",
}


def missing_module(error):
    """Ends the script with the package that brings the module that failed to import."""
    sys.exit(f"{error.name} is missing: install the Debian package {PACKAGES.get(error.name, error.name)}")


try:
    from pymodbus.framer.ascii_framer import ModbusAsciiFramer
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
    from pymodbus.framer.socket_framer import ModbusSocketFramer
except ImportError as error:
    missing_module(error)

FRAMERS = {"ascii": ModbusAsciiFramer, "rtu": ModbusRtuFramer}
TCP_FRAMER = ModbusSocketFramer
