"""The figures bench/run reckons from what it counted: kept apart from the measuring so that they
can be checked without a clock."""


def wire_seconds(ascii_mode, baud, byte_count, transactions):
    """The line's time for the exchanges: RTU 11-bit characters (8E1) and 3.5 characters of
    silence before each frame (1.75 ms at least above 19200 baud), ASCII 10-bit characters (7E1)."""
    character = (10.0 if ascii_mode else 11.0) / baud
    gap = 0.0 if ascii_mode else max(3.5 * character, 0.00175 if baud > 19200 else 0.0)
    return byte_count * character + 2 * transactions * gap


class Tally:
    """What one master got through in one mode and speed, summed over the rounds it ran: the
    answered transactions, their characters, the seconds they were counted over and, for the
    program, its CPU seconds and voluntary context switches (its wake-ups)."""

    def __init__(self, ascii_mode, baud):
        self.ascii_mode = ascii_mode
        self.baud = baud
        self.transactions = 0
        self.byte_count = 0
        self.seconds = 0.0
        self.cpu_seconds = 0.0
        self.wakeups = 0

    def add_round(self, transactions, byte_count, seconds, cpu_seconds=0.0, wakeups=0):
        self.transactions += transactions
        self.byte_count += byte_count
        self.seconds += seconds
        self.cpu_seconds += cpu_seconds
        self.wakeups += wakeups

    def rate(self):
        return self.transactions / self.seconds if self.seconds > 0 else 0.0

    def wire_rate(self):
        """The transactions per second the line itself would carry for this mix of frames."""
        wire = wire_seconds(self.ascii_mode, self.baud, self.byte_count, self.transactions)
        return self.transactions / wire if wire > 0 else 0.0

    def wire_ratio(self):
        """The share of the counted time the line was busy with these exchanges."""
        if self.seconds <= 0:
            return 0.0
        return wire_seconds(self.ascii_mode, self.baud, self.byte_count, self.transactions) / self.seconds

    def cpu_per_second(self):
        return self.cpu_seconds / self.seconds if self.seconds > 0 else 0.0

    def cpu_per_transaction(self):
        return self.cpu_seconds / self.transactions if self.transactions else None

    def wakeups_per_transaction(self):
        return self.wakeups / self.transactions if self.transactions else None


def floor_ratio(program, floor):
    """The program's wire ratio against the minimal master's, both summed over rounds taken in
    turn, so that what slows the machine down in the meantime weighs on both alike."""
    reference = floor.wire_ratio()
    return program.wire_ratio() / reference if reference > 0 else None


def round_order(round_index):
    """Which master runs first in a round: they take turns (program first, then the minimal
    master first), so a machine slowing down or speeding up over a run favours neither."""
    return ("program", "floor") if round_index % 2 == 0 else ("floor", "program")


def ratio_text(value, digits=2):
    return "–" if value is None else "%.*f" % (digits, value)
