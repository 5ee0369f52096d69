#!/usr/bin/env python3
"""kiravo-cli from outside: run as a script would, its exit status and output checked.

Needs KIRAVO_CLI (the program) and KIRAVO_EXAMPLES (the examples folder) in the environment.
"""
import json
import random
import os
import shutil
import socket
import statistics
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

CLI = os.environ.get("KIRAVO_CLI", "")
EXAMPLES = Path(os.environ.get("KIRAVO_EXAMPLES", ""))
HEADER = "Source,Scope,Channel,1,Rate,100,Unit,s,Value,V,Probe,x1,Start,0,Comment,none\r\n"
JSON_KEYS = {"file", "records", "transitions", "rates", "layout", "format", "channel", "error"}
RATE_KEYS = {"count", "min", "max", "mean", "median", "stdev"}

# The examples of the line layouts, the options that read each, and what each holds.
LAYOUT_EXAMPLES = [
    ("scope_settings.csv", ["--header-lines", "18"]),
    ("names_units.csv", ["--header-lines", "2"]),
    ("semicolon_decimal_comma.csv", ["--header-lines", "1", "--separator", ";",
                                     "--decimal-comma"]),
    ("tab_separated.tsv", ["--header-lines", "1", "--separator", "tab"]),
    ("numpy_savetxt.txt", ["--header-lines", "1", "--separator", "space"]),
    ("sample_interval.csv", ["--header-lines", "3", "--sample-interval", "0.0005",
                             "--value-column", "1"]),
    ("quoted_fields.csv", ["--header-lines", "1"]),
    ("crlf_logger.csv", ["--header-lines", "1", "--time-column", "2", "--value-column", "3"]),
    ("settings_beside_data.csv", ["--time-column", "4", "--value-column", "5"]),
    ("sample_numbers.csv", ["--header-lines", "2", "--sample-interval", "0.0005",
                            "--value-column", "2"]),
]
LAYOUT_RECORDS = 2400
LAYOUT_TRANSITIONS = 78


def run(arguments, stdin=None, cwd=None):
    """Runs kiravo-cli; arguments may be str or bytes (file names that are not UTF-8)."""
    return subprocess.run([CLI] + list(arguments), input=stdin, capture_output=True, cwd=cwd,
                          timeout=60)


def no_constant(name):
    raise ValueError(f"{name} is not JSON")


def json_lines(stdout):
    """Every line of stdout as JSON; NaN and Infinity refused, as strict parsers do."""
    text = stdout.decode("utf-8")
    assert text.endswith("\n") or text == "", repr(text[-50:])
    return [json.loads(line, parse_constant=no_constant) for line in text.splitlines()]


def reference_transitions(samples, upper=4.0, lower=1.0):
    """The dates of the rising transitions, written plainly: a step from below the lower
    threshold to above it, confirmed three records later above the upper one, dated by the
    sample before the step. (Only for signals that start low, so that the zero samples before
    the first record never matter.)"""
    dates = []
    for i in range(4, len(samples)):
        before, after, confirm = samples[i - 4], samples[i - 3], samples[i]
        if before[1] < lower and after[1] > lower and confirm[1] > upper:
            dates.append(before[0])
    return dates


def pulses(count, step=0.01, line_end="\r\n"):
    """Records of `count` rising edges: four samples low, four high."""
    lines = []
    for i in range(count * 8):
        lines.append(f"{i * step:.4f},{0 if (i // 4) % 2 == 0 else 5}{line_end}")
    return "".join(lines)


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kiravo-cli-test-"))

    def tearDown(self):
        for path in self.folder.rglob("*"):
            if path.is_dir() and not path.is_symlink():
                path.chmod(0o700)
        shutil.rmtree(self.folder, ignore_errors=True)

    def write(self, name, content):
        path = self.folder / os.fsdecode(name) if isinstance(name, bytes) else self.folder / name
        path.write_bytes(content.encode("ascii") if isinstance(content, str) else content)
        return path


class Json_Lines(Folder):
    def test_many_files_one_missing_each_reported_in_order(self):
        good = self.write("good.csv", HEADER + pulses(5))
        missing = self.folder / "missing.csv"
        result = run(["--json", str(EXAMPLES / "engine_run_up.csv"), str(missing), str(good)])
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = json_lines(result.stdout)
        self.assertEqual([line["file"] for line in lines],
                         [str(EXAMPLES / "engine_run_up.csv"), str(missing), str(good)])
        for line in lines:
            self.assertEqual(set(line), JSON_KEYS)
            self.assertEqual(set(line["rates"]), RATE_KEYS)
        self.assertEqual((lines[0]["records"], lines[0]["transitions"], lines[0]["error"]),
                         (6000, 156, None))
        self.assertEqual(lines[0]["rates"]["count"], 155)
        self.assertIn(str(missing), lines[1]["error"])
        self.assertEqual(lines[1]["rates"],
                         {"count": 0, "min": None, "max": None, "mean": None, "median": None,
                          "stdev": None})
        self.assertEqual((lines[2]["records"], lines[2]["transitions"]), (40, 5))
        # The error goes to stderr too, and only that one.
        self.assertEqual(result.stderr.decode().count("kiravo-cli:"), 1)
        self.assertIn("missing.csv", result.stderr.decode())

    def test_counts_are_json_integers(self):
        # 100000 records: a count that the shortest form of a double would write as 1e+05.
        capture = self.write("round.csv", HEADER + pulses(12500, step=0.001))
        line, = json_lines(run(["--json", str(capture)]).stdout)
        self.assertEqual(line["records"], 100000)
        for value in (line["records"], line["transitions"], line["rates"]["count"],
                      line["layout"]["header_fields"], line["layout"]["time_column"],
                      line["layout"]["value_column"]):
            self.assertIs(type(value), int)
        self.assertIn(b'"records":100000,', run(["--json", str(capture)]).stdout)

    def test_statistics_of_the_scaled_rates(self):
        # Pulses of uneven lengths, so the rates differ; low for its first records, so no rule
        # about the zero samples of the start comes into it.
        values = [0] * 6
        for high, low in [(4, 5), (3, 9), (6, 4), (3, 3), (5, 12), (4, 4), (3, 7), (4, 6)]:
            values += [5] * high + [0] * low
        samples = [(i * 0.002, value) for i, value in enumerate(values)]
        capture = self.write("stats.csv", HEADER + "".join(f"{t:.3f},{v}\r\n"
                                                           for t, v in samples))
        line, = json_lines(run(["--json", "--multiplier", "2", str(capture)]).stdout)
        times = reference_transitions([(float(f"{t:.3f}"), v) for t, v in samples])
        rates = [2 / (b - a) for a, b in zip(times, times[1:])]
        self.assertEqual(line["transitions"], len(times))
        self.assertEqual(line["rates"]["count"], len(rates))
        expected = {"min": min(rates), "max": max(rates), "mean": statistics.fmean(rates),
                    "median": statistics.median(rates), "stdev": statistics.stdev(rates)}
        for key, value in expected.items():
            self.assertAlmostEqual(line["rates"][key], value, places=9, msg=key)
        # An even count: the median is the mean of the two middle rates.
        self.assertEqual(len(rates) % 2, 0)

    def test_figures_of_huge_rates_and_times_stay_finite(self):
        # Rates of about 1e200: their squares are beyond the 64-bit range, their deviation not.
        values = [0] * 6
        for high, low in [(4, 5), (3, 9), (6, 4), (3, 3), (5, 12)]:
            values += [5] * high + [0] * low
        samples = [(i * 0.002, value) for i, value in enumerate(values)]
        capture = self.write("huge.csv", HEADER + "".join(f"{t:.3f},{v}\r\n" for t, v in samples))
        line, = json_lines(run(["--json", "--multiplier", "1e200", str(capture)]).stdout)
        times = reference_transitions([(float(f"{t:.3f}"), v) for t, v in samples])
        rates = [1e200 / (b - a) for a, b in zip(times, times[1:])]
        self.assertAlmostEqual(line["rates"]["stdev"] / statistics.stdev(rates), 1.0, places=12)
        self.assertAlmostEqual(line["rates"]["mean"] / statistics.fmean(rates), 1.0, places=12)
        # Times from an interval that overflow are the run's error, not infinities.
        lines = self.write("interval.csv", "v\n" + "".join(f"{v}\n" for v in values))
        for interval in ["1e308", "1e307"]:
            result = run(["--json", "--rate-file", "--header-lines", "1", "--value-column", "1",
                          "--sample-interval", interval, str(lines)])
            self.assertEqual(result.returncode, 1, interval)
            line, = json_lines(result.stdout)
            self.assertIn("is beyond the range of a 64-bit number", line["error"])
            rate_file = (self.folder / "interval_out.csv").read_bytes()
            self.assertNotIn(b"inf", rate_file)
            self.assertNotIn(b"nan", rate_file)

    def test_a_failing_file_keeps_what_was_read_before_the_fault(self):
        capture = self.write("cut.csv", HEADER + pulses(6) + "9.5,")
        result = run(["--json", str(capture)])
        self.assertEqual(result.returncode, 1)
        line, = json_lines(result.stdout)
        self.assertEqual((line["records"], line["transitions"]), (48, 6))
        self.assertEqual(line["rates"]["count"], 5)
        self.assertIn("record 49", line["error"])

    def test_no_nan_or_infinity_even_when_the_figures_overflow(self):
        # Rates of +1.5e308 and -1.5e308 (the time goes back): their deviation is beyond the
        # 64-bit range.
        values = [0, 0, 0, 0, 5, 5, 5, 5] * 3 + [0] * 4
        times = [0.0] * len(values)
        times[11] = 2e-307
        text = HEADER + "".join(f"{t!r},{v}\r\n" for t, v in zip(times, values))
        result = run(["--json", str(self.write("huge.csv", text))])
        self.assertNotIn(b"NaN", result.stdout)
        self.assertNotIn(b"Infinity", result.stdout)
        line, = json_lines(result.stdout)
        self.assertIsNone(line["error"], line)
        self.assertEqual(line["rates"]["count"], 2)
        self.assertAlmostEqual(line["rates"]["max"] / 1.5e308, 1.0)
        self.assertAlmostEqual(line["rates"]["min"] / -1.5e308, 1.0)
        self.assertIsNone(line["rates"]["stdev"])

    def test_plain_output_one_line_per_file_errors_on_stderr(self):
        capture = self.write("plain.csv", HEADER + pulses(3))
        result = run([str(capture), str(self.folder / "none.csv")])
        self.assertEqual(result.returncode, 1)
        out = result.stdout.decode().splitlines()
        self.assertEqual(len(out), 2)
        self.assertRegex(out[0], r"plain\.csv: 24 records, 3 transitions, rate min [0-9.]+ "
                                 r"median [0-9.]+ max [0-9.]+$")
        self.assertIn("none.csv", out[1])
        self.assertIn("Cannot open the capture file", result.stderr.decode())

    def test_help_and_version(self):
        for option in ["--help", "--version"]:
            result = run([option])
            self.assertEqual(result.returncode, 0, option)
            self.assertTrue(result.stdout.startswith(b"kiravo-cli") or
                            result.stdout.startswith(b"Usage: kiravo-cli"), result.stdout[:80])
        self.assertIn(b"--sample-interval", run(["--help"]).stdout)


class Layouts(Folder):
    def test_every_example_with_its_options_and_with_detect(self):
        for name, options in LAYOUT_EXAMPLES:
            with self.subTest(name=name):
                path = str(EXAMPLES / name)
                given, = json_lines(run(["--json"] + options + [path]).stdout)
                detected, = json_lines(run(["--json", "--detect", path]).stdout)
                for line in (given, detected):
                    self.assertIsNone(line["error"], line)
                    self.assertEqual((line["records"], line["transitions"]),
                                     (LAYOUT_RECORDS, LAYOUT_TRANSITIONS))
                self.assertEqual(detected["rates"], given["rates"])
                self.assertTrue(detected["layout"]["detected"], detected["layout"])
                self.assertTrue(detected["layout"]["sure"], detected["layout"])
                self.assertFalse(given["layout"]["detected"], given["layout"])
                for key in ("detected", "sure", "reason"):
                    detected["layout"].pop(key)
                    given["layout"].pop(key, None)
                self.assertEqual(detected["layout"], given["layout"])

    def test_the_value_defaults_to_the_first_column_that_is_not_the_time(self):
        for options, value_column in [(["--header-lines", "1"], 2),
                                      (["--header-lines", "1", "--time-column", "2"], 1),
                                      (["--header-lines", "1", "--time-column", "3"], 1),
                                      (["--header-lines", "3", "--sample-interval", "0.0005"], 1),
                                      # The guess stays unless the time takes its column.
                                      (["--detect", "--time-column", "2"], 3),
                                      # Column 1 numbers the samples: never the value.
                                      (["--detect", "--time-column", "3"], 2)]:
            with self.subTest(options=options):
                name = "sample_interval.csv" if "0.0005" in options else "crlf_logger.csv"
                line, = json_lines(run(["--json"] + options + [str(EXAMPLES / name)]).stdout)
                self.assertEqual(line["layout"]["value_column"], value_column, line)
        line, = json_lines(run(["--json", "--header-lines", "3", "--sample-interval", "0.0005",
                                str(EXAMPLES / "sample_interval.csv")]).stdout)
        self.assertEqual(line["transitions"], LAYOUT_TRANSITIONS)

    def test_the_captures_own_layout_is_detected_as_such(self):
        line, = json_lines(run(["--json", "--detect", str(EXAMPLES / "engine_run_up.csv")])
                           .stdout)
        self.assertEqual(line["layout"]["records"], "field_pairs")
        self.assertEqual(line["transitions"], 156)

    def test_detect_that_is_not_sure_refuses_and_options_settle_it(self):
        # Two columns rise and neither counts samples: nothing tells which is the time.
        text = "".join(f"{i * 0.5},{i * 0.01:.2f},{0 if (i // 4) % 2 == 0 else 5}\n"
                       for i in range(80))
        capture = self.write("two_rising.csv", text)
        for options in (["--detect"], []):
            with self.subTest(options=options):
                result = run(["--json"] + options + [str(capture)])
                self.assertEqual(result.returncode, 1, result.stderr)
                line, = json_lines(result.stdout)
                self.assertEqual((line["records"], line["transitions"]), (0, 0))
                self.assertTrue(line["layout"]["detected"])
                self.assertFalse(line["layout"]["sure"])
                self.assertIn("all rise", line["error"])
                self.assertIn("--time-column", line["error"])
                self.assertIn(b"all rise", result.stderr)
        fixed, = json_lines(run(["--json", "--detect", "--time-column", "2", str(capture)])
                            .stdout)
        self.assertEqual(fixed["layout"]["time_column"], 2)
        self.assertEqual(fixed["layout"]["value_column"], 3)
        self.assertEqual(fixed["transitions"], 10)
        self.assertTrue(fixed["layout"]["sure"], fixed["layout"])
        self.assertIn("column 2 (given)", fixed["layout"]["reason"])

    def test_without_layout_options_another_layout_is_guessed_or_refused(self):
        settings = "".join(f"Setting {i},{i}\n" for i in range(12))
        scope = self.write("scope.csv", settings + "Time,CH1,CH2\n" + "".join(
            f"{i * 0.001:.4f},{0 if (i // 4) % 2 == 0 else 5},1.5\n" for i in range(80)))
        result = run(["--json", str(scope)])
        self.assertEqual(result.returncode, 0, result.stderr)
        line, = json_lines(result.stdout)
        self.assertEqual((line["records"], line["transitions"]), (80, 10))
        self.assertEqual((line["layout"]["records"], line["layout"]["header_lines"]),
                         ("lines", 13))
        self.assertTrue(line["layout"]["detected"] and line["layout"]["sure"])
        # The JSON line says how it was read; stderr keeps to errors, and a pipe of the same
        # bytes answers the same on both.
        self.assertEqual(result.stderr, b"")
        piped = run(["--json", "-"], stdin=scope.read_bytes())
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))
        self.assertEqual(dict(json_lines(piped.stdout)[0], file=None), dict(line, file=None))
        plain = run([str(scope)])
        self.assertEqual(plain.returncode, 0)
        self.assertIn(b"read as", plain.stderr)
        # The capture's own layout stays what it is, and says it was not guessed.
        own, = json_lines(run(["--json", str(EXAMPLES / "engine_run_up.csv")]).stdout)
        self.assertEqual(own["layout"]["records"], "field_pairs")
        self.assertFalse(own["layout"]["detected"])
        self.assertEqual(own["transitions"], 156)

    def test_a_capture_of_text_is_refused(self):
        words = self.write("words.csv", HEADER + "word,other\r\n" * 30)
        result = run(["--json", str(words)])
        self.assertEqual(result.returncode, 1)
        line, = json_lines(result.stdout)
        self.assertIn("does not look like a capture: 60 of its 60 fields", line["error"])

    def test_given_options_are_described_not_advised(self):
        no_time = self.write("no_time.csv", "ch1,ch2\n" + "".join(
            f"{0 if (i // 4) % 2 == 0 else 5},1.5\n" for i in range(80)))
        self.assertEqual(run(["--detect", str(no_time)]).returncode, 1)
        result = run(["--json", "--detect", "--sample-interval", "0.002", str(no_time)])
        self.assertEqual(result.returncode, 0, result.stderr)
        line, = json_lines(result.stdout)
        self.assertEqual(line["layout"]["sample_interval"], 0.002)
        self.assertIn("0.002 (given)", line["layout"]["reason"])
        self.assertNotIn("give it", line["layout"]["reason"])
        self.assertEqual(line["transitions"], 10)


class Paths(Folder):
    """Every way of reading a capture gives the same JSON line (its name aside)."""

    def same_line(self, reference, line):
        reference = dict(reference, file=None)
        line = dict(line, file=None)
        self.assertEqual(line, reference)

    def test_threads_pipe_and_fifo_agree(self):
        # --detect guesses from the start the run reads, so a pipe and a FIFO are guessed as
        # the file is (numpy_savetxt.txt is longer than the 64 KiB looked at).
        detected = [(name, ["--detect"]) for name in
                    ("crlf_logger.csv", "semicolon_decimal_comma.csv", "numpy_savetxt.txt")]
        for name, options in [("engine_run_up.csv", [])] + LAYOUT_EXAMPLES[2:5] + detected:
            with self.subTest(name=name):
                path = EXAMPLES / name
                reference, = json_lines(run(["--json", "--threads", "1"] + options +
                                            [str(path)]).stdout)
                for threads in ["0", "4", "15"]:
                    line, = json_lines(run(["--json", "--threads", threads] + options +
                                           [str(path)]).stdout)
                    self.same_line(reference, line)
                self.same_line(reference, self.through_pipe(path, options))
                self.same_line(reference, self.through_fifo(path, options))

    def test_standard_input_read_in_part_is_read_from_where_it_stands(self):
        # As a shell gives it: another program has read the first lines of the same file.
        content = (EXAMPLES / "names_units.csv").read_bytes()
        lines = content.splitlines(keepends=True)
        skipped = len(b"".join(lines[:40]))
        rest = self.write("rest.csv", content[skipped:])
        options = ["--json", "--header-lines", "0", "--rate-file-to"]
        for threads in ["0", "1", "4"]:
            with self.subTest(threads=threads):
                piped = run(options + [str(self.folder / "piped.csv"), "--threads", threads,
                                       "-"], stdin=rest.read_bytes())
                script = (f'{{ head -n 40 >/dev/null; "{CLI}" {" ".join(options)} '
                          f'"{self.folder}/read_in_part.csv" --threads {threads} -; }} '
                          f'< "{EXAMPLES / "names_units.csv"}"')
                in_part = subprocess.run(script, shell=True, capture_output=True, timeout=60)
                self.assertEqual(in_part.returncode, piped.returncode, in_part.stderr)
                self.assertEqual(json_lines(in_part.stdout), json_lines(piped.stdout))
                self.assertEqual((self.folder / "read_in_part.csv").read_bytes(),
                                 (self.folder / "piped.csv").read_bytes())

    def through_pipe(self, path, options):
        """A real pipe whose writer sends odd-sized pieces with pauses."""
        process = subprocess.Popen([CLI, "--json"] + options + ["-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        data = path.read_bytes()
        for start in range(0, len(data), 7919):
            process.stdin.write(data[start:start + 7919])
            process.stdin.flush()
            if start % 5 == 0:
                time.sleep(0.002)
        process.stdin.close()
        out = process.stdout.read()
        err = process.stderr.read()
        process.stdout.close()
        process.stderr.close()
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0, err)
        line, = json_lines(out)
        self.assertEqual(line["file"], "-")
        return line

    def through_fifo(self, path, options):
        fifo = self.folder / "capture.fifo"
        if fifo.exists():
            fifo.unlink()
        os.mkfifo(fifo)
        data = path.read_bytes()

        def writer():
            with open(fifo, "wb") as out:
                for start in range(0, len(data), 4093):
                    out.write(data[start:start + 4093])
                    out.flush()
                    time.sleep(0.0005)

        thread = threading.Thread(target=writer)
        thread.start()
        result = run(["--json"] + options + [str(fifo)])
        thread.join(timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        line, = json_lines(result.stdout)
        return line

    def test_rate_file_beside_and_elsewhere(self):
        capture = self.write("run1.csv", HEADER + pulses(4))
        self.assertEqual(run(["--rate-file", str(capture)]).returncode, 0)
        beside = (self.folder / "run1_out.csv").read_bytes()
        self.assertEqual(beside.count(b"\r\n"), 3)
        elsewhere = self.folder / "elsewhere.csv"
        self.assertEqual(run(["--rate-file-to", str(elsewhere), str(capture)]).returncode, 0)
        self.assertEqual(elsewhere.read_bytes(), beside)
        into = self.folder / "into"
        into.mkdir()
        second = self.write("run2.csv", HEADER + pulses(2))
        result = run(["--rate-file-to", str(into), str(capture), str(second)])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((into / "run1_out.csv").read_bytes(), beside)
        self.assertEqual((into / "run2_out.csv").read_bytes().count(b"\r\n"), 1)
        piped = run(["--rate-file-to", str(into), "-"], stdin=capture.read_bytes())
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual((into / "stdin_out.csv").read_bytes(), beside)


class Names_And_Files(Folder):
    def test_odd_names_are_read_and_escaped_in_json(self):
        content = HEADER + pulses(3)
        names = [b"with space.csv", b'with "quotes".csv', b"new\nline.csv",
                 b"latin1 \xe9t\xe9.csv", b"\xff\xfe broken.csv", "utf8 žluť.csv".encode(),
                 b"-leading-dash.csv", b"back\\slash\ttab.csv"]
        for name in names:
            (self.folder / os.fsdecode(name)).write_bytes(content.encode())
        result = run(["--json", "--"] + [name for name in names], cwd=self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = json_lines(result.stdout)
        self.assertEqual(len(lines), len(names))
        for name, line in zip(names, lines):
            with self.subTest(name=name):
                self.assertEqual(os.fsencode(line["file"]), name)
                self.assertEqual(line["transitions"], 3)
                self.assertIsNone(line["error"])
        # Bytes that are not UTF-8 come as \udcXX escapes; the line itself is pure UTF-8.
        self.assertIn(b'"\\udcff\\udcfe broken.csv"', result.stdout)
        self.assertIn("utf8 žluť.csv".encode(), result.stdout)
        # The plain line of a name with a line end stays one line.
        plain = run(["--", "new\nline.csv", "with space.csv"], cwd=self.folder)
        self.assertEqual(len(plain.stdout.splitlines()), 2, plain.stdout)

    def test_plain_text_shows_every_control_as_an_escape(self):
        # ESC and DEL, C1 controls (U+009B starts a terminal command, U+0085 ends a line) and
        # the direction overrides and marks, which can show a name's end first.
        content = HEADER + pulses(3)
        cases = [("esc\x1b[31m.csv", "esc\\x1b[31m.csv"), ("del\x7f.csv", "del\\x7f.csv"),
                 ("csi\u009b31m.csv", "csi\\u009b31m.csv"), ("nel\u0085x.csv", "nel\\u0085x.csv"),
                 ("evil\u202egpj.csv", "evil\\u202egpj.csv"), ("mark\u200f\u2066.csv",
                                                              "mark\\u200f\\u2066.csv")]
        for name, shown in cases:
            with self.subTest(name=name):
                self.write(name.encode(), content)
                plain = run(["--", name.encode()], cwd=self.folder)
                self.assertEqual(plain.returncode, 0, plain.stderr)
                self.assertEqual(plain.stdout.decode().split(":")[0], shown)
                missing = run(["--", ("no " + name).encode()], cwd=self.folder)
                self.assertIn(shown.encode(), missing.stderr)
                self.assertNotIn(name.encode(), missing.stderr)
                line, = json_lines(run(["--json", "--", name.encode()], cwd=self.folder).stdout)
                self.assertEqual(line["file"], name)

    def test_random_byte_names_come_back_exactly(self):
        rng = random.Random(12)
        names = set()
        while len(names) < 60:
            length = rng.randint(1, 24)
            name = bytes(rng.choice([b for b in range(1, 256) if b != ord("/")])
                         for _ in range(length))
            if name not in (b".", b".."):
                names.add(name)
        names = sorted(names)
        for name in names:
            (self.folder / os.fsdecode(name)).write_bytes((HEADER + pulses(2)).encode())
        result = run(["--json", "--"] + names, cwd=self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        result.stdout.decode("utf-8")  # strict: every line is valid UTF-8
        lines = json_lines(result.stdout)
        self.assertEqual([os.fsencode(line["file"]) for line in lines], names)

    def test_what_is_not_a_capture_gets_a_named_error_and_the_rest_is_read(self):
        good = self.write("good.csv", HEADER + pulses(3))
        folder = self.folder / "a_folder.csv"
        folder.mkdir()
        sock_path = self.folder / "a.sock"
        server = socket.socket(socket.AF_UNIX)
        server.bind(str(sock_path))
        unreadable = self.write("unreadable.csv", HEADER + pulses(3))
        unreadable.chmod(0)
        files = [str(folder), "/dev/zero", str(sock_path), str(unreadable), str(good)]
        command = [CLI, "--json"] + files
        if os.geteuid() == 0:
            # Root reads any file: the unreadable one is tried as nobody, when that can be.
            if shutil.which("runuser") is None:
                self.skipTest("root without runuser cannot try a file it may not read")
            self.folder.chmod(0o755)
            good.chmod(0o644)
            command = ["runuser", "-u", "nobody", "--"] + command
        result = subprocess.run(command, capture_output=True, timeout=60)
        server.close()
        self.assertEqual(result.returncode, 1)
        lines = json_lines(result.stdout)
        self.assertEqual([line["file"] for line in lines], files)
        for line in lines[:-1]:
            with self.subTest(file=line["file"]):
                self.assertIsNotNone(line["error"])
                self.assertIn(line["file"], line["error"])
        self.assertIn("folder", lines[0]["error"])
        self.assertIn("device", lines[1]["error"])
        self.assertIn("Permission denied", lines[3]["error"])
        self.assertEqual((lines[-1]["transitions"], lines[-1]["error"]), (3, None))


class Bad_Usage(Folder):
    def test_bad_usage_exits_2_with_a_message_and_reads_nothing(self):
        capture = self.write("capture.csv", HEADER + pulses(3))
        rate_file = self.folder / "capture_out.csv"
        cases = [
            (["--bogus"], "Unknown option"),
            (["--upper", "abc"], '--upper "abc" is not a number'),
            (["--lower", "1,5"], '--lower "1,5" is not a number'),
            (["--multiplier", "inf"], '--multiplier "inf" is not a number'),
            (["--threads", "x"], '--threads "x" is not a whole number'),
            (["--threads", "-1"], '--threads "-1" is not a whole number'),
            (["--header-lines", "2.5"], '--header-lines "2.5" is not a whole number'),
            (["--value-column", "0"], '--value-column "0" is not a whole number from 1'),
            (["--sample-interval", "abc"], '--sample-interval "abc" is not a number'),
            (["--sample-interval", "0"], "--sample-interval must be above 0"),
            (["--time-column", "2", "--sample-interval", "0.1"], "exclude each other"),
            (["--decimal-comma"], "--decimal-comma needs another separator"),
            (["--decimal-comma", "--separator", ","], "--decimal-comma needs another separator"),
            (["--separator", "|"], '--separator "|" is not one of'),
            (["--start", "1"], "--start needs --sample-interval"),
            (["--time-column", "2", "--value-column", "2"], "cannot be the same column"),
            (["--upper"], "Missing value"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                # Options after the FILE, so that one without its value comes last.
                result = run(["--rate-file", str(capture)] + options)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr.decode())
                self.assertFalse(rate_file.exists(), "a file was read")
        for arguments, message in [([], "no FILE"), (["--rate-file", "-"], "standard input"),
                                   (["-", "-"], "only once")]:
            with self.subTest(arguments=arguments):
                result = run(arguments, stdin=b"")
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr.decode())


class Random_Command_Lines(Folder):
    """Option soup: whatever the command line, one of the three exit statuses, never a signal;
    bad usage prints nothing on stdout, and otherwise every line is JSON, one per file."""

    def test_random_command_lines(self):
        rng = random.Random(int(os.environ.get("KIRAVO_CLI_SEED", "7")))
        capture = str(self.write("c.csv", HEADER + pulses(4)))
        # A copy: --rate-file writes beside it.
        layout_file = str(self.write("semicolon.csv",
                                     (EXAMPLES / "semicolon_decimal_comma.csv").read_bytes()))
        flags = ["--falling", "--decimal-comma", "--detect", "--rate-file", "--json", "--",
                 "-", "--bogus", "-x", "--help", "--version"]
        valued = ["--upper", "--lower", "--multiplier", "--header-lines", "--separator",
                  "--time-column", "--sample-interval", "--start", "--value-column",
                  "--threads", "--rate-file-to", "--plot"]
        values = ["0", "1", "2", "3", "-1", "0.5", "1e3", "1e400", "nan", "inf", "abc", "",
                  ";", "tab", "space", ",", "4096", "99999999999", "+2", "1,5", " 3", "x.png"]
        runs = int(os.environ.get("KIRAVO_CLI_RUNS", "150"))
        for attempt in range(runs):
            arguments = ["--json"]
            for _ in range(rng.randint(0, 6)):
                if rng.random() < 0.4:
                    arguments.append(rng.choice(flags))
                else:
                    arguments += [rng.choice(valued), rng.choice(values)]
            arguments += rng.sample([capture, layout_file, str(self.folder / "no.csv")],
                                    rng.randint(0, 2))
            if "--rate-file-to" in arguments:
                continue  # where it writes is not the question here
            with self.subTest(arguments=arguments):
                result = run(arguments, stdin=b"", cwd=self.folder)  # --plot x.png lands here
                self.assertIn(result.returncode, (0, 1, 2), result.stderr)
                if result.returncode == 2:
                    self.assertEqual(result.stdout, b"")
                    self.assertTrue(result.stderr.startswith(b"kiravo-cli: "))
                elif "--help" not in arguments and "--version" not in arguments:
                    lines = json_lines(result.stdout)
                    for line in lines:
                        self.assertEqual(set(line), JSON_KEYS)


class Error_Messages(Folder):
    """Each kind of bad input: exit 1, and the message names the file, where, and what was
    expected."""

    def test_message_table(self):
        header_lines_3 = "x,1\ny,2\nz,3\n"
        cases = [
            ("header that never ends", "short_header.csv", "a,b,c\r\nd,e\r\n", [],
             ["ends inside its header", "5 of the 16 header fields"]),
            ("header lines that never end", "short_lines.csv", header_lines_3,
             ["--header-lines", "30"], ["ends inside its header", "3 of the 30 header lines"]),
            ("record cut half way", "cut.csv", HEADER + pulses(2) + "0.9,", [],
             ["record 17", "no value"]),
            ("line too short for its columns", "short_line.csv",
             "t,v\n0,0\n0.1,1\n0.2\n0.3,5\n", ["--header-lines", "1"],
             ["Line 4", "column 2", "value"]),
            ("column that is not a number", "text.csv", "t,v\n0,0\n0.1,volts\n",
             ["--header-lines", "1"], ["Line 3", "column 2", '"volts"', "not a number"]),
            # Control bytes are shown as the window shows them, once escaped.
            ("a NUL in a field", "nul.csv", "t,v\n0,0\n0.1,\x002\n", ["--header-lines", "1"],
             ["Line 3", '"\\x002"', "not a number"]),
            ("zero interval", "zero.csv",
             HEADER + "".join(f"{t},{v}\r\n" for t, v in
                              zip([0, .1, .2, .3, .4, .5, .6, .7, .8, .9, 1, .3, 1.2, 1.3,
                                   1.4, 1.5],
                                  [0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 0, 5, 5, 5, 5])), [],
             ["Transitions 1 and 2", "both at time 0.3", "zero"]),
            ("interval too small", "tiny.csv",
             HEADER + "".join(f"{t},{v}\r\n" for t, v in
                              zip([0, 0, 0, 1e-310, 0, 0, 0, 0, 0, 0, 0, 2e-310, 0, 0, 0, 0],
                                  [0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 0, 5, 5, 5, 5])), [],
             ["transition 2", "beyond the range of a 64-bit number", "1e-310"]),
        ]
        for what, name, content, options, expected in cases:
            with self.subTest(what):
                capture = self.write(name, content)
                result = run(options + [str(capture)])
                self.assertEqual(result.returncode, 1, result.stderr)
                message = result.stderr.decode()
                self.assertIn(str(capture), message)
                for part in expected:
                    self.assertIn(part, message)
        with self.subTest("bad option value"):
            result = run(["--multiplier", "3O", str(self.write("any.csv", HEADER))])
            self.assertEqual(result.returncode, 2)
            self.assertIn('--multiplier "3O" is not a number (expected digits', result.stderr
                          .decode())


def snapshot(folder):
    """Every entry under the folder: its kind, and a file's bytes and time stamp."""
    state = {}
    for path in sorted(folder.rglob("*")):
        info = path.lstat()
        if stat.S_ISREG(info.st_mode):
            state[str(path)] = ("file", path.read_bytes(), info.st_mtime_ns)
        elif stat.S_ISLNK(info.st_mode):
            state[str(path)] = ("link", os.readlink(path))
        else:
            state[str(path)] = (stat.S_IFMT(info.st_mode),)
    return state


def file_size_limit(size):
    def limit():
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class Outputs(Folder):
    """What kiravo-cli writes: never over a capture, another output, or what is not a file of
    its own; whole or not at all; and every write to the standard output checked."""

    def setUp(self):
        super().setUp()
        self.capture = self.write("x.csv", HEADER + pulses(300))
        for name in ["a/c.csv", "b/c.csv", "run_0001", "run_0002", "x.tsv", "stdin.csv",
                     "x_out.csv"]:
            (self.folder / name).parent.mkdir(exist_ok=True)
            self.write(name, HEADER + pulses(20))
        (self.folder / "out").mkdir()
        (self.folder / "link.png").symlink_to("x.csv")
        (self.folder / "elsewhere_out.csv").symlink_to("x.tsv")
        os.link(self.capture, self.folder / "hard.csv")
        os.mkfifo(self.folder / "fifo.png")
        os.mkfifo(self.folder / "fifo_out.csv")

    def test_targets_that_may_not_be_written_are_refused_before_anything_is_read(self):
        cases = [
            (["--plot", "link.png", "x.csv"], 'The chart "link.png" is a link to the capture "x.csv"'),
            (["--plot", "both.png", "--rate-file-to", "both.png", "x.csv"],
             'The rate file "both.png" of "x.csv" and the chart "both.png" are one file'),
            (["--plot", "./x.png", "--rate-file-to", "x.png", "x.csv"], "are one file"),
            (["--rate-file-to", "out", "a/c.csv", "b/c.csv"],
             'The rate file "out/c_out.csv" of "a/c.csv" and the rate file "out/c_out.csv" of '
             '"b/c.csv" are one file'),
            (["--rate-file", "run_0001", "run_0002"], '"run__out.csv" of "run_0002"'),
            (["--rate-file-to", "out", "x.csv", "x.tsv"], '"out/x_out.csv" of "x.tsv"'),
            (["--rate-file-to", "out", "stdin.csv", "-"],
             '"out/stdin_out.csv" of "-" (standard input) are one file'),
            (["--rate-file", "x.csv", "x_out.csv"],
             'The rate file "x_out.csv" of "x.csv" is the capture "x_out.csv" of this call'),
            (["--rate-file-to", "hard.csv", "x.csv"], 'of "x.csv" is that capture itself'),
            (["--rate-file-to", "x_out.csv", "-"], 'is that capture itself'),
            (["--rate-file-to", "elsewhere_out.csv", "x.csv"], "is a symbolic link"),
            (["--plot", "fifo.png", "x.csv"], 'The chart "fifo.png" is a FIFO'),
            (["--rate-file-to", "fifo_out.csv", "x.csv"], '"fifo_out.csv" of "x.csv" is a FIFO'),
            (["--rate-file-to", "/dev/null", "x.csv"], '"/dev/null" of "x.csv" is a device'),
            (["--rate-file-to", "/dev/stdin", "x.csv"], '"/dev/stdin" of "x.csv" is a symbolic link'),
            (["--both-edges", "--duty-file", "hard.csv", "x.csv"],
             'The duty file "hard.csv" is the capture "x.csv" of this call'),
            (["--both-edges", "--duty-file", "d.csv", "--rate-file-to", "d.csv", "x.csv"],
             'The rate file "d.csv" of "x.csv" and the duty file "d.csv" are one file'),
            (["--holdoff", "0.05", "--rejected-file", "fifo_out.csv", "x.csv"],
             'The file of rejected transitions "fifo_out.csv" is a FIFO'),
            (["--rate-file", "/dev/stdin"], '"/dev/stdin" is in a folder of the system'),
            (["--rate-file", "/proc/self/fd/0"], '"/proc/self/fd/0" is in a folder of the system'),
        ]
        before = snapshot(self.folder)
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                stdin = (self.folder / "x_out.csv").read_bytes()
                with open(self.folder / "x_out.csv", "rb") as capture:
                    result = subprocess.run([CLI] + arguments, stdin=capture, capture_output=True,
                                            cwd=self.folder, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr.decode())
                self.assertEqual(result.stdout, b"")
                self.assertEqual(snapshot(self.folder), before)
                self.assertTrue(stdin)

    def test_a_full_disk_keeps_whole_lines_and_an_old_chart(self):
        # The rate file: its whole lines, as the message counts them, in the target's place.
        target = self.folder / "out" / "x_out.csv"
        target.write_bytes(b"old\r\n")
        result = subprocess.run([CLI, "--rate-file-to", str(target), str(self.capture)],
                                capture_output=True, timeout=60, preexec_fn=file_size_limit(4096))
        self.assertEqual(result.returncode, 1)
        lines = target.read_bytes()
        self.assertTrue(lines.endswith(b"\r\n"))
        complete = lines.count(b"\r\n")
        self.assertIn(f"Its first {complete} lines are complete",
                      result.stderr.decode())
        self.assertEqual(sorted(p.name for p in (self.folder / "out").iterdir()), ["x_out.csv"])
        if not Plot.available():
            return
        chart = self.folder / "out" / "chart.png"
        chart.write_bytes(b"an old chart")
        result = subprocess.run([CLI, "--plot", str(chart), str(self.capture)],
                                capture_output=True, timeout=60, preexec_fn=file_size_limit(1000),
                                env=Plot.no_display(self))
        self.assertEqual(result.returncode, 1)
        self.assertIn(f'Cannot save the chart as "{chart}"', result.stderr.decode())
        self.assertEqual(chart.read_bytes(), b"an old chart")
        self.assertEqual(sorted(p.name for p in (self.folder / "out").iterdir()),
                         ["chart.png", "x_out.csv"])

    def test_every_line_output_keeps_its_whole_lines_on_a_full_disk(self):
        capture = self.write("long.csv", HEADER + pulses(60000, step=0.001))
        out = self.folder / "out"
        for options, name, line_end in [
            (["--rate-file-to"], "rate file", b"\r\n"),
            (["--both-edges", "--duty-file"], "duty file", b"\n"),
            (["--holdoff", "0.012", "--rejected-file"], "rejected-transitions file", b"\n"),
        ]:
            for threads in ["0", "4"]:
                with self.subTest(name=name, threads=threads):
                    target = out / "lines.csv"
                    target.write_bytes(b"old" + line_end)
                    result = subprocess.run(
                        [CLI, "--threads", threads, *options, str(target), str(capture)],
                        capture_output=True, timeout=60, preexec_fn=file_size_limit(100000))
                    self.assertEqual(result.returncode, 1, result.stderr)
                    lines = target.read_bytes()
                    self.assertTrue(lines.endswith(line_end) and len(lines) > 50000)
                    complete = lines.count(line_end)
                    self.assertIn(f'{name} "{target}"', result.stderr.decode())
                    self.assertIn(f"Its first {complete} lines are complete",
                                  result.stderr.decode())
                    self.assertEqual([p.name for p in out.iterdir()], ["lines.csv"])

    def test_a_full_disk_tells_one_count_on_every_path(self):
        # The lines are written beside the reading, on a thread of their own with more threads:
        # the failure is seen later there, but how far the run got is the lost line's place.
        capture = self.write("long.csv", HEADER + pulses(60000, step=0.001))
        target = self.folder / "out" / "long_out.csv"
        for options in ([], ["--pulses-per-rev", "2"]):
            lines = {}
            for threads in ["0", "1", "4", "15", "-"]:
                with self.subTest(options=options, threads=threads):
                    arguments = ["--json", "--rate-file-to", str(target), *options]
                    if threads == "-":
                        with open(capture, "rb") as stdin:
                            result = subprocess.run(
                                [CLI, *arguments, "-"], stdin=stdin,
                                capture_output=True, timeout=60,
                                preexec_fn=file_size_limit(100000))
                    else:
                        result = subprocess.run(
                            [CLI, *arguments, "--threads", threads, str(capture)],
                            capture_output=True, timeout=60, preexec_fn=file_size_limit(100000))
                    self.assertEqual(result.returncode, 1, result.stderr)
                    line, = json_lines(result.stdout)
                    complete = target.read_bytes().count(b"\r\n")
                    self.assertIn(f"Its first {complete} lines are complete", line["error"])
                    self.assertEqual(line["rates"]["count"], complete)
                    if not options:
                        self.assertEqual(line["transitions"], complete + 1)
                    # The measurements' own objects count to where the failure was seen.
                    lines[threads] = {key: line[key] for key in
                                      ("records", "transitions", "rates", "error")}
            self.assertEqual({k: line for k, line in lines.items() if line != lines["0"]}, {})
            # The records up to the one that found the transition of the first line lost:
            # transition k of these pulses is found at record 8 k.
            lost = lines["0"]["transitions"] + 1
            self.assertEqual(lines["0"]["records"], 8 * lost, lines["0"])

    def test_a_read_only_folder(self):
        folder = self.folder / "read_only"
        folder.mkdir()
        old = folder / "x_out.csv"
        old.write_bytes(b"old\r\n")
        folder.chmod(0o555)
        command = [CLI, "--rate-file-to", str(old), str(self.capture)]
        if os.geteuid() == 0:
            if shutil.which("runuser") is None:
                self.skipTest("root writes any folder, and there is no runuser")
            self.capture.chmod(0o644)
            self.folder.chmod(0o755)
            command = ["runuser", "-u", "nobody", "--"] + command
        result = subprocess.run(command, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f'Cannot create the rate file "{old}"', result.stderr.decode())
        self.assertEqual(old.read_bytes(), b"old\r\n")

    def test_two_runs_at_once_leave_one_whole_file(self):
        other = self.write("y.csv", HEADER + pulses(300, step=0.02))
        target = self.folder / "out" / "rates.csv"
        expected = set()
        for capture in (self.capture, other):
            self.assertEqual(run(["--rate-file-to", str(target), str(capture)]).returncode, 0)
            expected.add(target.read_bytes())
        self.assertEqual(len(expected), 2)
        for attempt in range(50):
            runs = [subprocess.Popen([CLI, "--threads", threads, "--rate-file-to", str(target),
                                      str(capture)], stdout=subprocess.DEVNULL)
                    for capture, threads in ((self.capture, "1"), (other, "4"))]
            self.assertEqual([process.wait(timeout=60) for process in runs], [0, 0])
            self.assertIn(target.read_bytes(), expected, f"attempt {attempt}")
        self.assertEqual(sorted(p.name for p in (self.folder / "out").iterdir()), ["rates.csv"])

    def test_a_failed_write_of_the_standard_output_is_an_error(self):
        arguments = ["--json", str(self.capture)]
        with open("/dev/full", "wb") as full:
            result = subprocess.run([CLI] + arguments, stdout=full, stderr=subprocess.PIPE,
                                    timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot write to the standard output: No space left on device",
                      result.stderr)
        closed = subprocess.run(f'"{CLI}" --json "{self.capture}" >&-', shell=True,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(closed.returncode, 1)
        self.assertIn(b"cannot write to the standard output: Bad file descriptor", closed.stderr)
        for ignored, status, message in [(True, 1, b"Broken pipe"), (False, -13, b"")]:
            def signals(ignored=ignored):
                import signal
                signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignored else signal.SIG_DFL)
            # The reader is gone before kiravo-cli starts.
            reader, writer = os.pipe()
            os.close(reader)
            result = subprocess.run([CLI] + arguments, stdout=writer, stderr=subprocess.PIPE,
                                    preexec_fn=signals, timeout=60)
            os.close(writer)
            error = result.stderr
            self.assertEqual(result.returncode, status)
            self.assertIn(message, error)
            if not message:
                self.assertEqual(error, b"")
        with open("/dev/full", "wb") as full:
            self.assertEqual(subprocess.run([CLI, "--help"], stdout=full, timeout=60).returncode, 1)


class Memory_Limits(Folder):
    """Under a limit on the address space, every run gives the result or one named error."""

    def test_address_space_limits_and_thread_counts(self):
        if os.environ.get("KIRAVO_SANITIZED", "") == "1":
            self.skipTest("a sanitizer's own mappings do not fit a limit on the address space")
        capture = self.write("big.csv", HEADER + pulses(40000))  # about 7 MB
        reference, = json_lines(run(["--json", str(capture)]).stdout)
        self.assertIsNone(reference["error"])
        bench = os.environ.get("KIRAVO_BENCH", "")
        for megabytes in [40, 50, 60, 80, 120, 160, 250, 350, 500]:
            def limit(size=megabytes << 20):
                import resource
                resource.setrlimit(resource.RLIMIT_AS, (size, size))
            for threads in ["1", "15", "64", "4096"]:
                with self.subTest(megabytes=megabytes, threads=threads):
                    result = subprocess.run([CLI, "--json", "--rate-file", "--threads", threads,
                                             str(capture)], capture_output=True, timeout=120,
                                            preexec_fn=limit)
                    error = result.stderr.decode()
                    self.assertGreaterEqual(result.returncode, 0, error)  # no signal
                    if result.returncode == 127:
                        # Too little even to load the program's libraries: the system says so.
                        self.assertIn("error while loading shared libraries", error)
                        continue
                    line, = json_lines(result.stdout)
                    if megabytes >= 80:
                        # Room for the program and one reading thread: fewer threads, not a
                        # failure, wherever more cannot be had.
                        self.assertEqual(result.returncode, 0, error)
                    if result.returncode == 0:
                        self.assertEqual(line, reference)
                    else:
                        self.assertEqual(result.returncode, 1, error)
                        self.assertTrue(line["error"].startswith("Not enough memory to read"),
                                        line["error"])
                        self.assertEqual(error.count("\n"), 1, error)
                    if not bench:
                        continue
                    timed = subprocess.run([bench, "--threads", threads, "--rate-file",
                                            str(capture)], capture_output=True, timeout=120,
                                           preexec_fn=limit)
                    self.assertIn(timed.returncode, (0, 1), timed.stderr)
                    if megabytes >= 80:
                        self.assertEqual(timed.returncode, 0, timed.stderr)
                    if timed.returncode == 0:
                        self.assertIn(f"transitions={reference['transitions']} ".encode(),
                                      timed.stdout)
                    else:
                        self.assertIn(b"Not enough memory", timed.stderr)

class Plot(Folder):
    """--plot draws with the window's chart, with no display at all."""

    @staticmethod
    def available():
        return os.environ.get("KIRAVO_PLOT", "") == "1"

    def no_display(self):
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        return environment

    def plot(self, arguments):
        return subprocess.run([CLI] + arguments, capture_output=True, timeout=60,
                              env=self.no_display())

    def test_each_form_without_a_display(self):
        capture = str(EXAMPLES / "engine_run_up.csv")
        for form, signature in [("png", b"\x89PNG\r\n\x1a\n"), ("svg", b"<?xml"),
                                ("PDF", b"%PDF-")]:
            with self.subTest(form=form):
                chart = self.folder / f"chart.{form}"
                result = self.plot(["--json", "--plot", str(chart), capture])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                line, = json_lines(result.stdout)
                self.assertEqual(line["transitions"], 156)
                self.assertTrue(chart.read_bytes().startswith(signature))
        png = (self.folder / "chart.png").read_bytes()
        width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
        self.assertEqual((width, height), (1000, 600))
        svg = (self.folder / "chart.svg").read_text()
        self.assertIn("<svg", svg)
        self.assertIn("Transition", svg)  # the window's axis labels

    def test_the_chart_is_drawn_from_the_rates(self):
        # Two captures of different rates give different pictures; the same capture the same.
        first, second, again = (self.folder / name for name in ("a.png", "b.png", "c.png"))
        self.plot(["--plot", str(first), str(EXAMPLES / "engine_run_up.csv")])
        self.plot(["--plot", str(second), str(EXAMPLES / "names_units.csv"),
                   "--header-lines", "2"])
        self.plot(["--plot", str(again), str(EXAMPLES / "engine_run_up.csv")])
        self.assertNotEqual(first.read_bytes(), second.read_bytes())
        self.assertEqual(first.read_bytes(), again.read_bytes())

    def test_a_run_that_fails_draws_its_points_so_far(self):
        capture = self.write("cut.csv", HEADER + pulses(30) + "9.5,")
        chart = self.folder / "cut.png"
        result = self.plot(["--plot", str(chart), str(capture)])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"record 241", result.stderr)
        self.assertTrue(chart.read_bytes().startswith(b"\x89PNG"))

    def test_bad_plot_usage_and_a_place_that_cannot_be_written(self):
        capture = str(EXAMPLES / "engine_run_up.csv")
        for arguments, message in [(["--plot", "x.jpg", capture], "must end in .png"),
                                   (["--plot", "x.png", capture, capture], "one FILE")]:
            result = self.plot(arguments)
            self.assertEqual(result.returncode, 2)
            self.assertIn(message, result.stderr.decode())
        result = self.plot(["--plot", str(self.folder / "none" / "x.png"), capture])
        self.assertEqual(result.returncode, 1)
        self.assertIn("does not exist", result.stderr.decode())

    def test_without_the_chart_module_everything_else_still_runs(self):
        alone = self.folder / "kiravo-cli"
        shutil.copy(CLI, alone)
        capture = str(EXAMPLES / "engine_run_up.csv")
        result = subprocess.run([str(alone), "--json", capture], capture_output=True,
                                env=self.no_display(), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json_lines(result.stdout)[0]["transitions"], 156)
        plotted = subprocess.run([str(alone), "--plot", str(self.folder / "x.png"), capture],
                                 capture_output=True, env=self.no_display(), timeout=60)
        if b"not found" in plotted.stderr:  # not installed either
            self.assertEqual(plotted.returncode, 1)
            self.assertIn(b"kiravo-cli-plot.so", plotted.stderr)


MEASURE_OPTIONS = ["--holdoff", "0.05", "--max-rate", "1000", "--min-rate", "1",
                   "--max-step", "50", "--step-window", "3", "--crossing", "interpolate",
                   "--level", "2", "--pulses-per-rev", "2", "--histogram", "5"]
MEASURE_KEYS = {"holdoff", "max_rate", "min_rate", "max_step", "step_window", "crossing", "level",
                "pulses_per_rev", "per_revolution", "teeth", "missing", "both_edges",
                "duty_file", "gap", "split_at_gaps", "histogram", "rejected_file"}


def echoing_pulses(count, echo_every):
    """Pulses 100 samples of 1 ms apart (30 high), an echo (8 high) 40 samples after every
    `echo_every`-th; returns the records and the echoes' dates."""
    values = [0] * (100 * count + 50)
    echoes = []
    for k in range(count):
        start = 100 * k + 20
        values[start:start + 30] = [5] * 30
        if k % echo_every == echo_every - 1:
            values[start + 40:start + 48] = [5] * 8
            echoes.append((start + 39) / 1000)
    return "".join(f"{i / 1000:.3f},{v}\r\n" for i, v in enumerate(values)), echoes


class Measure(Folder):
    def test_options_that_change_nothing_keep_the_rates_and_the_rate_file(self):
        capture = self.write("train.csv", HEADER + echoing_pulses(30, 1000)[0])
        rate_file = self.folder / "train_out.csv"
        plain = json_lines(run(["--json", "--rate-file", str(capture)]).stdout)[0]
        plain_rates = rate_file.read_bytes()
        rate_file.unlink()
        result = run(["--json", "--rate-file", "--holdoff", "0", "--max-rate", "1e9",
                      "--crossing", "sample", "--histogram", "3", str(capture)])
        self.assertEqual(result.returncode, 0, result.stderr)
        measured = json_lines(result.stdout)[0]
        self.assertEqual(rate_file.read_bytes(), plain_rates)
        self.assertEqual({key: measured["rates"][key] for key in RATE_KEYS}, plain["rates"])
        self.assertEqual(measured["rejected"], {"count": 0, "first": []})
        self.assertEqual(sum(measured["histogram"]["counts"]), plain["rates"]["count"])
        self.assertEqual(len(measured["histogram"]["edges"]), 4)

    def test_rejections_in_the_json_and_every_one_in_the_rejected_file(self):
        content, echoes = echoing_pulses(40, 2)
        capture = self.write("echoes.csv", HEADER + content)
        rejected = self.folder / "rejected.csv"
        result = run(["--json", "--holdoff", "0.05", "--rejected-file", str(rejected),
                      str(capture)])
        self.assertEqual(result.returncode, 0, result.stderr)
        line = json_lines(result.stdout)[0]
        self.assertEqual(line["transitions"], 40)
        self.assertAlmostEqual(line["rates"]["min"], 300)
        self.assertAlmostEqual(line["rates"]["max"], 300)
        self.assertEqual(line["rejected"]["count"], len(echoes))
        self.assertEqual(line["rejected"]["first"],
                         [{"time": t, "reason": "holdoff"} for t in echoes[:10]])
        rows = [row.split(",") for row in rejected.read_text().splitlines()]
        self.assertEqual([(float(t), reason) for t, reason in rows],
                         [(t, "holdoff") for t in echoes])
        self.assertEqual(line["measure"]["holdoff"], 0.05)
        self.assertEqual(line["measure"]["rejected_file"], str(rejected))

    def test_every_figure_is_named_and_none_is_nan(self):
        capture = self.write("train.csv", HEADER + echoing_pulses(30, 4)[0])
        result = run(["--json"] + MEASURE_OPTIONS + [str(capture)])
        self.assertEqual(result.returncode, 0, result.stderr)
        line = json_lines(result.stdout)[0]  # refuses NaN and Infinity
        self.assertEqual(set(line), JSON_KEYS | {"jitter", "rejected", "wheel", "duty", "gaps",
                                                 "histogram", "measure"})
        self.assertEqual(set(line["rates"]), RATE_KEYS | {"p1", "p5", "p95", "p99"})
        self.assertEqual(set(line["jitter"]), {"period", "cycle_to_cycle_rms",
                                               "cycle_to_cycle_max", "tie_rms", "tie_peak"})
        self.assertEqual(set(line["measure"]), MEASURE_KEYS)
        self.assertEqual((line["measure"]["crossing"], line["measure"]["level"],
                          line["measure"]["pulses_per_rev"], line["measure"]["step_window"]),
                         ("interpolate", 2, 2, 3))
        self.assertIsNone(line["wheel"])
        self.assertIsNone(line["duty"])
        self.assertIsNone(line["gaps"])
        self.assertLessEqual(line["rates"]["p1"], line["rates"]["p99"])
        # A file without a single rate: the figures are null.
        empty = self.write("flat.csv", HEADER + "0,0\r\n0.1,0\r\n")
        line = json_lines(run(["--json", "--histogram", "4", str(empty)]).stdout)[0]
        self.assertIsNone(line["rates"]["p1"])
        self.assertEqual(set(line["jitter"].values()), {None})
        self.assertEqual(line["histogram"], {"edges": [], "counts": []})

    def test_a_pipe_gives_what_the_file_gives_with_the_options_on(self):
        content, _ = echoing_pulses(60, 3)
        capture = self.write("train.csv", HEADER + content)
        from_file = json_lines(run(["--json"] + MEASURE_OPTIONS + [str(capture)]).stdout)[0]
        one_thread = json_lines(run(["--json", "--threads", "1"] + MEASURE_OPTIONS +
                                    [str(capture)]).stdout)[0]
        from_pipe = json_lines(run(["--json"] + MEASURE_OPTIONS + ["-"],
                                   stdin=(HEADER + content).encode()).stdout)[0]
        for line in (one_thread, from_pipe):
            del line["file"]
        del from_file["file"]
        self.assertEqual(one_thread, from_file)
        self.assertEqual(from_pipe, from_file)

    def test_a_wheel_with_missing_teeth_gives_one_rate_a_revolution(self):
        # A 12-2 wheel at a steady 2 revolutions a second, 1 ms samples: ten teeth, 4 high.
        values = []
        for i in range(4000):
            place = (i % 500) / 500 * 12
            tooth = int(place)
            values.append(5 if tooth < 10 and place - tooth >= 0.5 else 0)
        capture = self.write("wheel.csv", HEADER + "".join(
            f"{i / 1000:.3f},{v}\r\n" for i, v in enumerate(values)))
        result = run(["--json", "--teeth", "12", "--missing", "2", str(capture)])
        self.assertEqual(result.returncode, 0, result.stderr)
        line = json_lines(result.stdout)[0]
        self.assertEqual(line["rates"]["count"], 6)  # revolutions 1 to 7, from their tooth 0
        self.assertAlmostEqual(line["rates"]["min"], 30 / 0.5)
        self.assertAlmostEqual(line["rates"]["max"], 30 / 0.5)
        self.assertEqual(line["wheel"], {"misplaced_gaps": 0, "first_misplaced_time": None})

    def test_bad_values_exit_2_and_read_nothing(self):
        capture = self.write("capture.csv", HEADER + pulses(3))
        rejected = self.folder / "rejected.csv"
        cases = [
            (["--holdoff", "-1"], "--holdoff must be a time of 0 or more"),
            (["--holdoff", "x"], '--holdoff "x" is not a number'),
            (["--max-rate", "0"], "--max-rate must be above 0"),
            (["--min-rate", "10", "--max-rate", "5"], "--min-rate must be below --max-rate"),
            (["--max-step", "-5"], "--max-step must be a percentage above 0"),
            (["--step-window", "3"], "--step-window needs --max-step"),
            (["--teeth", "0", "--missing", "1"], "--teeth must be 2 or more"),
            (["--teeth", "36", "--missing", "40"], "--missing must leave at least 2 teeth"),
            (["--teeth", "36"], "--teeth and --missing go together"),
            (["--pulses-per-rev", "0"], "--pulses-per-rev must be 1 or more"),
            (["--per-revolution"], "--per-revolution needs --pulses-per-rev"),
            (["--crossing", "linear"], '--crossing "linear" is not sample or interpolate'),
            (["--level", "2"], "--level is the level of --crossing interpolate"),
            (["--crossing", "interpolate", "--level", "4.5"], "--level 4.5 lies outside"),
            (["--crossing", "interpolate", "--upper", "3", "--level", "0.5"],
             "--level 0.5 lies outside the thresholds 1 and 3"),
            (["--histogram", "0"], "--histogram must be 1 or more bins"),
            (["--rejected-file", ""], "--rejected-file needs a path"),
            (["--duty-file", "d.csv"], "--duty-file needs --both-edges"),
            (["--gap", "0.5"], "--gap must be 1 or more"),
            (["--both-edges", "--lower", "4", "--upper", "1"],
             "--both-edges needs the lower threshold below the upper one"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                result = run(["--rejected-file", str(rejected), str(capture)] + options
                             if "--rejected-file" not in options else [str(capture)] + options)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr.decode())
                self.assertFalse(rejected.exists(), "a file was read")
        result = run(["--rejected-file", str(rejected), str(capture), str(capture)])
        self.assertEqual(result.returncode, 2)
        self.assertIn("--rejected-file lists the rejections of one FILE", result.stderr.decode())

    def test_both_edges_give_the_duty_cycle_in_the_json_and_the_duty_file(self):
        # Pulses 100 samples of 1 ms apart, 25 high: duty 0.25, high 25 ms, low 75 ms.
        values = ([0] * 20 + [5] * 25 + [0] * 55) * 30
        capture = self.write("pwm.csv", HEADER + "".join(
            f"{i / 1000:.3f},{v}\r\n" for i, v in enumerate(values)))
        duty_file = self.folder / "duty.csv"
        for falling in ([], ["--falling"]):
            with self.subTest(falling=falling):
                result = run(["--json", "--both-edges", "--duty-file", str(duty_file)] + falling +
                             [str(capture)])
                self.assertEqual(result.returncode, 0, result.stderr)
                line = json_lines(result.stdout)[0]
                self.assertEqual(line["transitions"], 30)  # the edges asked for
                duty = line["duty"]
                self.assertEqual(duty["count"], 29)
                for key in ("mean", "min", "max"):
                    self.assertAlmostEqual(duty[key], 0.25)
                self.assertAlmostEqual(duty["high"]["mean"], 0.025)
                self.assertAlmostEqual(duty["low"]["mean"], 0.075)
                rows = [[float(x) for x in row.split(",")]
                        for row in duty_file.read_text().splitlines()]
                self.assertEqual(len(rows), 29)
                self.assertAlmostEqual(rows[0][0], 0.019)  # the first rising edge's date
                for start, high, low, ratio in rows:
                    for got, expected in ((high, 0.025), (low, 0.075), (ratio, 0.25)):
                        self.assertAlmostEqual(got, expected)
        result = run(["--both-edges", "--duty-file", str(duty_file), str(capture), str(capture)])
        self.assertEqual(result.returncode, 2)
        self.assertIn("--duty-file lists the periods of one FILE", result.stderr.decode())

    def test_gaps_in_the_json_and_the_summary_line(self):
        # Pulses every 100 ms; the time jumps 0.5 s ahead before record 1000, 0.3 s before 2000,
        # and 0.05 s back before 2500.
        lines, t = [], 0.0
        for i in range(3000):
            t += 0.5 if i == 1000 else 0.3 if i == 2000 else -0.05 if i == 2500 else 0
            lines.append(f"{t:.4f},{5 if i % 100 >= 50 else 0}\r\n")
            t += 0.001
        capture = self.write("gaps.csv", HEADER + "".join(lines))
        plain = run([str(capture)]).stdout.decode()
        self.assertTrue(plain.rstrip("\n").endswith("max 600"), plain)
        reported = run(["--gap", "10", str(capture)]).stdout.decode()
        self.assertEqual(reported, plain.rstrip("\n") + ", 3 gaps\n")
        line = json_lines(run(["--json", "--split-at-gaps", str(capture)]).stdout)[0]
        self.assertEqual(line["gaps"], {"count": 3, "first_time": 0.999, "steps_back": 1})
        self.assertEqual((line["measure"]["gap"], line["measure"]["split_at_gaps"]), (10, True))
        self.assertEqual(line["rates"]["count"], 26)  # none across the three
        self.assertAlmostEqual(line["rates"]["min"], 300)
        self.assertAlmostEqual(line["rates"]["max"], 300)

    def test_a_rejected_or_duty_file_that_is_the_capture_leaves_it_whole(self):
        capture = self.write("capture.csv", HEADER + pulses(20))
        before = capture.read_bytes()
        link = self.folder / "link.csv"
        os.link(capture, link)
        for option in (["--holdoff", "0.01", "--rejected-file"], ["--both-edges", "--duty-file"]):
            for target in (capture, link):
                with self.subTest(option=option[-1], target=target.name):
                    # Refused with the call's other outputs, before anything is read.
                    result = run(option + [str(target), str(capture)])
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn("would destroy the capture", result.stderr.decode())
                    self.assertEqual(capture.read_bytes(), before)

    def test_help_lists_every_measurement_option(self):
        text = run(["--help"]).stdout.decode()
        for option in ["--holdoff", "--max-rate", "--min-rate", "--max-step", "--step-window",
                       "--crossing", "--level", "--pulses-per-rev", "--per-revolution",
                       "--teeth", "--missing", "--both-edges", "--duty-file", "--gap",
                       "--split-at-gaps", "--histogram", "--rejected-file"]:
            self.assertIn(option + " ", text)


if __name__ == "__main__":
    if not CLI or not EXAMPLES.is_dir():
        sys.exit("KIRAVO_CLI and KIRAVO_EXAMPLES must be set")
    unittest.main()
