"""The messages of a capture whose text breaks the grammar, exactly as users and scripts read
them, with the place found in a later piece: one thread, fifteen, and a pipe read by the
streaming reader. Each must name the same record or line and exit 1."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CLI = os.environ.get("KIRAVO_CLI", "")
HEADER_LINE = b"Source,test,Channel,CH1,Sample rate,10000,Time unit,s,Value unit,V,Records,0," \
              b"Signal,pulse,Version,1\r\n"
RECORDS = 240_000  # some MiB: the bad record lies in a later piece with many threads
BAD = RECORDS * 3 // 5
BIG = 2 << 20  # more than the 1 MiB a field or line may hold


def capture(bad_line):
    lines = [b"%.4f,%d" % (i * 1e-4, 0 if (i // 4) % 2 == 0 else 5) for i in range(RECORDS)]
    lines[BAD] = bad_line
    return HEADER_LINE + b"\r\n".join(lines) + b"\r\n"


TIME = b"%.4f" % (BAD * 1e-4)
OFFSET = len(HEADER_LINE) + sum(len(b"%.4f,%d\r\n" % (i * 1e-4, 0 if (i // 4) % 2 == 0 else 5))
                                for i in range(BAD))
LINES = ["--header-lines", "1", "--separator", ","]
RECORD = f"Record {BAD + 1} of {{file}}"
LINE = f"Line {BAD + 2} of {{file}}"
CASES = [
    # what, options, the bad line (or the whole file), the message
    ("time not a number", LINES, b"abc,5", f'{LINE}, column 1 (the time) holds "abc", which is '
                                            "not a number."),
    ("value not a number, control bytes", LINES, TIME + b",x\x01y",
     f'{LINE}, column 2 (the value) holds "x\\x01y", which is not a number.'),
    ("empty value", LINES, TIME + b",", f"{LINE}, column 2 (the value) holds nothing, which is "
                                        "not a number."),
    ("byte order mark inside", LINES, b"\xef\xbb\xbf" + TIME + b",5",
     f'{LINE}, column 1 (the time) holds "\ufeff{TIME.decode()}", which is not a number.'),
    ("time beyond range", [], b"1e999,5",
     f'{RECORD}: the time "1e999" at byte offset {OFFSET} is beyond the range of a 64-bit '
     "number."),
    ("value beyond range, lines", LINES, TIME + b",-1e400",
     f'{LINE}, column 2: the value "-1e400" at byte offset {OFFSET + len(TIME) + 1} is beyond '
     "the range of a 64-bit number."),
    ("too few fields", LINES, TIME, f"{LINE} has 1 column; the value is expected in column 2."),
    ("quote left open", LINES, TIME + b',"5', f"{LINE} is longer than 1 MiB: is the separator "
                                              "right?"),
    ("number field too long", [], TIME + b"," + b"1" * BIG,
     f"{RECORD}: the value field at byte offset {OFFSET + len(TIME) + 1} is a number more than "
     "1 MiB long."),
    ("line too long", LINES, b"1" * BIG, f"{LINE} is longer than 1 MiB: is the separator right?"),
    ("header line too long", LINES, None,
     "A header line of {file} is longer than 1 MiB: is the number of header lines right?"),
    ("UTF-16", [], None, "The capture file {file} is UTF-16 text (it starts with a UTF-16 byte "
                         "order mark): save it as UTF-8 or ASCII text and open it again."),
]


def run(arguments, stdin=None):
    return subprocess.run([CLI] + arguments, stdin=stdin, capture_output=True, timeout=60)


class Grammar_Messages(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kiravo-grammar-messages-"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_each_failure_in_a_later_piece(self):
        whole = {"header line too long": b"h" * BIG + b"\r\n" + capture(b"0,0"),
                 "UTF-16": b"\xff\xfe" + capture(b"0,0")[:4000]}
        for what, options, bad_line, message in CASES:
            with self.subTest(what):
                # A path that holds what looks like a placeholder is shown as it is.
                path = self.folder / "bad {record} {line}.csv"
                path.write_bytes(whole[what] if bad_line is None else capture(bad_line))
                outputs = []
                for threads in ["1", "15"]:
                    result = run(options + ["--threads", threads, str(path)])
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr.decode(),
                                     "kiravo-cli: " + message.format(file=f'"{path}"') + "\n")
                    outputs.append(result.stdout)
                self.assertEqual(outputs[0], outputs[1])
                with open(path, "rb") as stream:
                    piped = subprocess.Popen(["cat"], stdin=stream, stdout=subprocess.PIPE)
                    result = run(options + ["-"], stdin=piped.stdout)
                    piped.stdout.close()
                    piped.wait()
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.decode(), "kiravo-cli: " + message.format(
                    file='"-" (standard input)') + "\n")


if __name__ == "__main__":
    if not CLI:
        sys.exit("KIRAVO_CLI must be set")
    unittest.main()
