"""The harness's own reading of the trace, on this machine: a line is taken
by its prefix's pattern, never by a fixed offset."""
import unittest

from wine_harness import Messages, ParseTraceLine


class TracePrefix(unittest.TestCase):
    def test_lines_and_texts_without_a_prefix(self):
        cases = [
            # (text, (clock, thread id, message) or None)
            ("9:05:03.042 [     A1C] Enter silent install mode.\n",
             ("9:05:03.042", 0xA1C, "Enter silent install mode.\n")),
            ("0:00:00.000 [       1] LpCmdLine is: /s\n", ("0:00:00.000", 1, "LpCmdLine is: /s\n")),
            ("23:59:59.999 [FFFFFFFF] Setup call Successful\n",
             ("23:59:59.999", 0xFFFFFFFF, "Setup call Successful\n")),
            ("12:30:00.500 [    0A1C] \n", ("12:30:00.500", 0xA1C, "\n")),
            # A message that holds line ends stays one message.
            ("9:05:03.042 [     A1C] a\nb\n", ("9:05:03.042", 0xA1C, "a\nb\n")),
            # The launcher's messages sent as they are.
            ("OS is Win7", None),
            ("64bit system", None),
            ("Enter silent install mode.\n", None),
            ("", None),
            # Not the launcher's prefix: a leading zero, an hour past 23, the
            # thread id not in eight places or in lower case, a missing blank.
            ("09:05:03.042 [     A1C] x", None),
            ("24:00:00.000 [     A1C] x", None),
            ("9:5:03.042 [     A1C] x", None),
            ("9:05:03.42 [     A1C] x", None),
            ("9:05:03.042 [A1C] x", None),
            ("9:05:03.042 [      A1C] x", None),
            ("9:05:03.042 [     a1c] x", None),
            ("9:05:03.042 [     A1C]x", None),
            (" 9:05:03.042 [     A1C] x", None),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(ParseTraceLine(text), expected)

    def test_messages_of_a_run(self):
        # Before ten in the morning the prefix is 23 units long: a cut at a
        # fixed 24 would read "nter silent install mode.\n" here.
        records = [
            {"event": "start", "pid": 1, "tid": 2},
            {"pid": 1, "tid": 2, "text": "9:05:03.042 [       2] Entering the Setup helper\n"},
            {"pid": 1, "tid": 2, "text": "64bit system"},
            {"pid": 1, "tid": 2, "text": "9:05:03.043 [       2] Enter silent install mode.\n"},
            {"pid": 1, "tid": 2, "text": "10:05:03.043 [       2] install mode is fresh.\n"},
            {"event": "exit", "code": 0},
        ]
        self.assertEqual(Messages(records), ["Entering the Setup helper\n", "64bit system",
                                             "Enter silent install mode.\n",
                                             "install mode is fresh.\n"])


if __name__ == "__main__":
    unittest.main()
