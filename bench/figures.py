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


def ratio_against(tally, reference):
    """A master's wire ratio against another's (the minimal master's, or the program's with its
    windows closed), both summed over rounds taken in turn, so that what slows the machine down
    in the meantime weighs on both alike."""
    base = reference.wire_ratio()
    return tally.wire_ratio() / base if base > 0 else None


def round_order(round_index, names):
    """Which master runs when in a round: each round starts one further down the list, so a
    machine slowing down or speeding up over a run favours none of them."""
    shift = round_index % len(names)
    return tuple(names[shift:]) + tuple(names[:shift])


def memory_growth(samples, settled_minutes):
    """Megabytes per minute the resident memory grew once settled: the least-squares slope over
    the (minute, megabytes) samples from `settled_minutes` on; None with fewer than two of them."""
    settled = [(m, mb) for m, mb in samples if m >= settled_minutes]
    if len(settled) < 2:
        return None
    mean_m = sum(m for m, _ in settled) / len(settled)
    mean_mb = sum(mb for _, mb in settled) / len(settled)
    spread = sum((m - mean_m) ** 2 for m, _ in settled)
    if spread == 0:
        return None
    return sum((m - mean_m) * (mb - mean_mb) for m, mb in settled) / spread


def ratio_text(value, digits=2):
    return "–" if value is None else "%.*f" % (digits, value)
