import unittest

from figures import Tally, memory_growth, ratio_against, ratio_text, round_order, wire_seconds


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

    def test_ratio_against_a_reference(self):
        cases = [
            # program rounds, reference rounds, ratio
            ([(10, 960, 1.25)], [(10, 960, 1.0)], 0.8),
            ([(10, 960, 1.0), (10, 960, 2.0)], [(10, 960, 1.5), (10, 960, 1.5)], 1.0),
            ([(10, 960, 1.0)], [(0, 0, 1.0)], None),   # the reference got nothing through
            ([(10, 960, 1.0)], [], None),              # nor ran
        ]
        for program_rounds, reference_rounds, expected in cases:
            with self.subTest(program=program_rounds, reference=reference_rounds):
                ratio = ratio_against(tally(program_rounds), tally(reference_rounds))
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
        self.assertEqual([round_order(i, ["program", "floor"]) for i in range(4)],
                         [("program", "floor"), ("floor", "program")] * 2)
        three = ["closed", "trend", "floor"]
        orders = [round_order(i, three) for i in range(3)]
        self.assertEqual(orders, [("closed", "trend", "floor"), ("trend", "floor", "closed"),
                                  ("floor", "closed", "trend")])
        for place in range(3):
            self.assertEqual(sorted(order[place] for order in orders), sorted(three))


class MemoryGrowth(unittest.TestCase):
    def test_slope_once_settled(self):
        cases = [
            # (minute, MB) samples, settled from minute, MB per minute
            ([(0, 20.0), (1, 40.0), (2, 41.0), (3, 41.0), (4, 41.0)], 2, 0.0),   # start-up left out
            ([(0, 20.0), (1, 40.0), (2, 41.0), (3, 42.0), (4, 43.0)], 2, 1.0),   # a steady leak
            ([(2, 41.0), (3, 40.0), (4, 42.0)], 2, 0.5),                         # noise is averaged
            ([(0, 20.0), (1, 40.0), (2, 41.0)], 2, None),                        # one settled sample
        ]
        for samples, settled, expected in cases:
            with self.subTest(samples=samples):
                growth = memory_growth(samples, settled)
                if expected is None:
                    self.assertIsNone(growth)
                else:
                    self.assertAlmostEqual(growth, expected)

if __name__ == "__main__":
    unittest.main()
