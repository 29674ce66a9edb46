"""The serial line between a Modbus client and a server on two pseudo-terminals, with the faults of real lines.

Each side gets a pseudo-terminal whose slave device is reached through a symbolic link; a thread
passes the bytes between the two masters. The relay also holds each slave open, so a side that
closes and opens its device again finds the line as it left it.

Faults, all off unless asked for:
- echo: every byte the client sends comes straight back to it, as from an adapter that hears its
  own transmission;
- duplicate: every answer reaches the client twice, the copy a gap after the first;
- noise: after every N-th answer, a burst of random bytes reaches the client as soon as its next
  request is in, ahead of that request's answer.
"""

import heapq
import os
import random
import select
import threading
import time
import tty

WRITE_WAIT_SECONDS = 1.0
IDLE_WAIT_SECONDS = 0.2
READ_SIZE = 4096
# Answers of functions 1 to 4 carry a byte count; exception answers (bit 7) are five bytes; the
# answers to writes (5, 6, 15, 16) are eight.
COUNTED_FUNCTIONS = (1, 2, 3, 4)
EXCEPTION_BIT = 0x80
EXCEPTION_LENGTH = 5
WRITE_ANSWER_LENGTH = 8


class PseudoTerminal:
    """A pseudo-terminal in raw mode whose slave is reached through `link`."""

    def __init__(self, link):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.link = link
        temporary = f"{link}.new"
        if os.path.lexists(temporary):
            os.unlink(temporary)
        os.symlink(os.ttyname(self.slave), temporary)
        os.replace(temporary, link)

    def close(self):
        if os.path.islink(self.link):
            os.unlink(self.link)
        os.close(self.master)
        os.close(self.slave)


class AnswerFramer:
    """Cuts the server's byte stream into answers: ASCII up to the line feed, RTU by its length."""

    def __init__(self, ascii_mode):
        self.ascii_mode = ascii_mode
        self.buffer = bytearray()

    def feed(self, data):
        self.buffer += data
        answers = []
        while (length := self.complete_length()) is not None:
            answers.append(bytes(self.buffer[:length]))
            del self.buffer[:length]
        return answers

    def complete_length(self):
        if self.ascii_mode:
            end = self.buffer.find(b"\n")
            return end + 1 if end >= 0 else None
        if len(self.buffer) < 3:
            return None
        function = self.buffer[1]
        if function & EXCEPTION_BIT:
            length = EXCEPTION_LENGTH
        elif function in COUNTED_FUNCTIONS:
            length = 5 + self.buffer[2]
        else:
            length = WRITE_ANSWER_LENGTH
        return length if len(self.buffer) >= length else None


def write_all(fd, data):
    """Writes `data` to a non-blocking master; what nobody takes within a second is lost, as on a line."""
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(fd, view):]
        except BlockingIOError:
            _, writable, _ = select.select([], [fd], [], WRITE_WAIT_SECONDS)
            if not writable:
                return
        except OSError:
            return


class LineRelay(threading.Thread):
    """Passes bytes between the client's and the server's pseudo-terminals, adding the faults asked for."""

    def __init__(self, client, server, ascii_mode, echo=False, duplicate_gap=None, noise_bytes=0,
                 noise_every=1, seed=1):
        super().__init__(daemon=True)
        self.client = client
        self.server = server
        self.framer = AnswerFramer(ascii_mode)
        self.echo = echo
        self.duplicate_gap = duplicate_gap
        self.noise_bytes = noise_bytes
        self.noise_every = noise_every
        self.random = random.Random(seed)
        self.answers = 0
        self.noise_owed = False
        self.scheduled = []  # (due, order, bytes) for the client
        self.stopping = threading.Event()

    def stop(self):
        self.stopping.set()
        self.join()

    def run(self):
        while not self.stopping.is_set():
            wait = IDLE_WAIT_SECONDS
            if self.scheduled:
                wait = min(wait, max(0.0, self.scheduled[0][0] - time.monotonic()))
            readable, _, _ = select.select([self.client.master, self.server.master], [], [], wait)
            if self.client.master in readable:
                self.from_client(self.read(self.client.master))
            if self.server.master in readable:
                self.from_server(self.read(self.server.master))
            self.send_due()

    @staticmethod
    def read(fd):
        try:
            return os.read(fd, READ_SIZE)
        except (BlockingIOError, OSError):
            return b""

    def from_client(self, data):
        if not data:
            return
        if self.echo:
            write_all(self.client.master, data)
        if self.noise_owed:
            self.noise_owed = False
            write_all(self.client.master, self.random.randbytes(self.noise_bytes))
        write_all(self.server.master, data)

    def from_server(self, data):
        if not data:
            return
        write_all(self.client.master, data)
        for answer in self.framer.feed(data):
            self.answers += 1
            if self.duplicate_gap is not None:
                self.schedule(time.monotonic() + self.duplicate_gap, answer)
            if self.noise_bytes and self.answers % self.noise_every == 0:
                self.noise_owed = True

    def schedule(self, due, data):
        heapq.heappush(self.scheduled, (due, self.answers, data))

    def send_due(self):
        now = time.monotonic()
        while self.scheduled and self.scheduled[0][0] <= now:
            write_all(self.client.master, heapq.heappop(self.scheduled)[2])
