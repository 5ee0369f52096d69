#!/usr/bin/env python3
"""kiravo-cli on binary captures from outside: the examples of each format, a WAV through a
pipe and a FIFO, --channel, a name that says another format than the content, exit statuses.

Needs KIRAVO_CLI (the program) and KIRAVO_EXAMPLES (the examples folder) in the environment.
"""
import json
import os
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

CLI = os.environ.get("KIRAVO_CLI", "")
EXAMPLES = Path(os.environ.get("KIRAVO_EXAMPLES", ""))
# What reads each example: the sound file is in units of full scale (10 V).
EXAMPLES_READ = [
    ("engine_run_up.wav", ["--upper", "0.4", "--lower", "0.1"], "wav", 1),
    ("engine_run_up.trc", [], "lecroy-trc", 1),
    ("engine_run_up.isf", [], "tektronix-isf", 1),
    ("engine_run_up.bin", [], "keysight-bin", 1),
    ("engine_run_up.bin", ["--channel", "2", "--falling", "--upper", "-1", "--lower", "-4"],
     "keysight-bin", 2),
    ("engine_run_up.sr", [], "sigrok-sr", 1),
]


def run(arguments, stdin=None):
    return subprocess.run([CLI] + list(arguments), input=stdin, capture_output=True, timeout=60)


def one_json_line(result):
    lines = result.stdout.decode().splitlines()
    assert len(lines) == 1, lines
    return json.loads(lines[0])


class Binary_Captures(unittest.TestCase):
    def test_each_example_gives_the_transitions_of_the_text_one(self):
        text = one_json_line(run(["--json", str(EXAMPLES / "engine_run_up.csv")]))
        for name, options, form, channel in EXAMPLES_READ:
            with self.subTest(name=name, options=options):
                result = run(["--json"] + options + [str(EXAMPLES / name)])
                self.assertEqual(result.returncode, 0, result.stderr)
                line = one_json_line(result)
                self.assertEqual((line["format"], line["channel"]), (form, channel))
                self.assertEqual(line["records"], text["records"])
                self.assertEqual(line["transitions"], text["transitions"])
                self.assertAlmostEqual(line["rates"]["median"], text["rates"]["median"],
                                       delta=1e-3)
                self.assertIsNone(line["error"])
                # Read by its format, not by a text layout.
                self.assertIsNone(line["layout"])
        self.assertEqual((text["format"], text["channel"]), ("csv", None))
        self.assertEqual(text["layout"]["records"], "field_pairs")

    def test_the_measurements_read_each_example_as_the_text_one(self):
        measure = ["--both-edges", "--crossing", "interpolate", "--gap", "10", "--split-at-gaps"]
        text = one_json_line(run(["--json"] + measure + [str(EXAMPLES / "engine_run_up.csv")]))
        for name, options, _, _ in EXAMPLES_READ:
            with self.subTest(name=name, options=options):
                result = run(["--json"] + measure + options + [str(EXAMPLES / name)])
                self.assertEqual(result.returncode, 0, result.stderr)
                line = one_json_line(result)
                self.assertEqual(line["transitions"], text["transitions"])
                self.assertEqual(line["duty"]["count"], text["duty"]["count"])
                self.assertEqual(line["gaps"], {"count": 0, "first_time": None, "steps_back": 0})
                self.assertEqual(line["measure"]["crossing"], "interpolate")
                # The second BIN waveform is the signal upside down: its high time is the low.
                duty = text["duty"]["mean"]
                if "--falling" in options:
                    duty = 1 - duty
                self.assertAlmostEqual(line["duty"]["mean"], duty, delta=5e-3)

    def test_a_wav_through_a_pipe_and_a_fifo_reads_as_the_file(self):
        wav = EXAMPLES / "engine_run_up.wav"
        options = ["--json", "--upper", "0.4", "--lower", "0.1"]
        whole = one_json_line(run(options + [str(wav)]))
        piped = one_json_line(run(options + ["-"], stdin=wav.read_bytes()))
        self.assertEqual(piped["transitions"], whole["transitions"])
        self.assertEqual(piped["rates"], whole["rates"])
        with tempfile.TemporaryDirectory() as folder:
            fifo = Path(folder) / "live"
            os.mkfifo(fifo)

            def write():
                with open(fifo, "wb") as out:
                    data = wav.read_bytes()
                    for at in range(0, len(data), 777):
                        out.write(data[at:at + 777])
                        out.flush()

            writer = threading.Thread(target=write)
            writer.start()
            streamed = run(options + [str(fifo)])
            writer.join()
            self.assertEqual(streamed.returncode, 0, streamed.stderr)
            self.assertEqual(one_json_line(streamed)["rates"], whole["rates"])

    def test_bad_files_and_channels_fail_with_the_file_named(self):
        with tempfile.TemporaryDirectory() as folder:
            text_as_wav = Path(folder) / "run.wav"
            text_as_wav.write_bytes((EXAMPLES / "engine_run_up.csv").read_bytes())
            cut = Path(folder) / "cut.trc"
            cut.write_bytes((EXAMPLES / "engine_run_up.trc").read_bytes()[:5000])
            cases = [
                ([str(text_as_wav)], "is named as a WAV sound file, but its content is text"),
                ([str(cut)], "is cut short"),
                (["--channel", "2", str(EXAMPLES / "engine_run_up.trc")], "has 1 channel"),
                (["--channel", "3", str(EXAMPLES / "engine_run_up.bin")], "has 2 channels"),
            ]
            for arguments, says in cases:
                with self.subTest(arguments=arguments):
                    result = run(["--json"] + arguments)
                    self.assertEqual(result.returncode, 1)
                    line = one_json_line(result)
                    self.assertIn(arguments[-1], line["error"])
                    self.assertIn(says, line["error"])
                    self.assertIn(says, result.stderr.decode())
        for bad in ["0", "x", "-1", "1.5"]:
            with self.subTest(channel=bad):
                result = run(["--channel", bad, str(EXAMPLES / "engine_run_up.wav")])
                self.assertEqual(result.returncode, 2)
                self.assertIn("--channel", result.stderr.decode())
                self.assertEqual(result.stdout, b"")

    def test_detect_names_a_binary_format_and_guesses_no_layout(self):
        line = one_json_line(run(["--json", "--detect", str(EXAMPLES / "engine_run_up.isf")]))
        self.assertEqual(line["format"], "tektronix-isf")
        self.assertIsNone(line["layout"])
        self.assertEqual(line["transitions"], 156)


if __name__ == "__main__":
    unittest.main()
