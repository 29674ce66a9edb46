import unittest

from figures import Tally, floor_ratio, ratio_text, round_order, wire_seconds


class WireSeconds(unittest.TestCase):
    def test_characters_and_frame_gaps(self):
        cases = [
            # ascii, baud, characters, transactions, seconds
            (True, 9600, 960, 10, 1.0),                  # 10 bits a character, no gap
            (False, 9600, 960, 0, 1.1),                  # 11 bits a character
            (False, 9600, 0, 1, 2 * 3.5 * 11 / 9600),    # 3.5 characters before each of two frames
            (False, 115200, 0, 1, 2 * 0.00175),          # the gap is fixed above 19200 baud
        ]
        for ascii_mode, baud, characters, transactions, expected in cases:
            with self.subTest(ascii=ascii_mode, baud=baud, characters=characters):
                self.assertAlmostEqual(wire_seconds(ascii_mode, baud, characters, transactions), expected)


def tally(rounds, ascii_mode=True, baud=9600):
    t = Tally(ascii_mode, baud)
    for r in rounds:
        t.add_round(*r)
    return t


class Ratios(unittest.TestCase):
    def test_rounds_are_pooled_not_averaged(self):
        # 960 ASCII characters are one second on the wire at 9600 baud.
        program = tally([(10, 960, 2.0), (10, 960, 1.0)])
        self.assertAlmostEqual(program.wire_ratio(), 2.0 / 3.0)
        self.assertAlmostEqual(program.rate(), 20 / 3.0)
        self.assertAlmostEqual(program.wire_rate(), 10.0)

    def test_floor_ratio(self):
        cases = [
            # program rounds, minimal master rounds, ratio
            ([(10, 960, 1.25)], [(10, 960, 1.0)], 0.8),
            ([(10, 960, 1.0), (10, 960, 2.0)], [(10, 960, 1.5), (10, 960, 1.5)], 1.0),
            ([(10, 960, 1.0)], [(0, 0, 1.0)], None),   # the minimal master got nothing through
            ([(10, 960, 1.0)], [], None),              # nor ran
        ]
        for program_rounds, floor_rounds, expected in cases:
            with self.subTest(program=program_rounds, floor=floor_rounds):
                ratio = floor_ratio(tally(program_rounds), tally(floor_rounds))
                if expected is None:
                    self.assertIsNone(ratio)
                else:
                    self.assertAlmostEqual(ratio, expected)

    def test_per_transaction_figures(self):
        program = tally([(40, 960, 1.0, 0.02, 90), (60, 960, 1.0, 0.03, 110)])
        self.assertAlmostEqual(program.wakeups_per_transaction(), 2.0)
        self.assertAlmostEqual(program.cpu_per_transaction(), 0.0005)
        self.assertAlmostEqual(program.cpu_per_second(), 0.025)
        silent = tally([(0, 0, 1.0, 0.01, 5)])
        self.assertIsNone(silent.wakeups_per_transaction())
        self.assertIsNone(silent.cpu_per_transaction())
        self.assertEqual(ratio_text(None), "–")

    def test_the_masters_take_turns_going_first(self):
        self.assertEqual([round_order(i) for i in range(4)],
                         [("program", "floor"), ("floor", "program")] * 2)


if __name__ == "__main__":
    unittest.main()
