#!/usr/bin/env python3
"""kiravo-cli's batches, recipes and limits from outside, as a test stand or a CI uses them.

Needs KIRAVO_CLI and KIRAVO_EXAMPLES in the environment, as cli_test.py does.
"""
import csv
import io
import json
import os
import pty
import select
import subprocess
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

from cli_test import CLI, EXAMPLES, HEADER, Folder, json_lines, pulses, run

# Every example (each layout, the capture's own among them, each binary format), read with
# --detect.
EXAMPLE_NAMES = ["engine_run_up.csv", "noisy_sensor.csv", "scope_settings.csv",
                 "names_units.csv", "semicolon_decimal_comma.csv", "tab_separated.tsv",
                 "numpy_savetxt.txt", "sample_interval.csv", "quoted_fields.csv",
                 "crlf_logger.csv", "settings_beside_data.csv", "sample_numbers.csv",
                 "engine_run_up.bin", "engine_run_up.isf", "engine_run_up.sr",
                 "engine_run_up.trc", "engine_run_up.wav"]
# engine_run_up reaches 3000 (its sound file in full-scale units, at these thresholds, has no
# rate at all): above this limit, every other example is below it.
MAX_LIMIT = "rates.max=..2800"


def summary_rows(path):
    """The summary as dicts, names back as the bytes they were (surrogateescape)."""
    text = path.read_bytes().decode("utf-8", "surrogateescape")
    return list(csv.DictReader(io.StringIO(text, newline="")))


class Batch_Table(Folder):
    def setUp(self):
        super().setUp()
        # Odd names: a space, a line end, bytes that are not UTF-8; each a copy of an example.
        self.odd = {b"with space.csv": "names_units.csv", b"line\nend.tsv": "tab_separated.tsv",
                    b"latin1-\xe9\xff.csv": "noisy_sensor.csv"}
        self.names = [os.fsencode(EXAMPLES / name) for name in EXAMPLE_NAMES]
        for name, example in self.odd.items():
            path = os.path.join(os.fsencode(self.folder), name)
            with open(path, "wb") as out:
                out.write((EXAMPLES / example).read_bytes())
            self.names.append(path)
        self.unreadable = os.fsencode(self.folder / "missing.csv")

    def batch(self, names, *options):
        summary, junit = self.folder / "summary.csv", self.folder / "junit.xml"
        result = run(["--detect", "--json", "--limit", MAX_LIMIT, "--limit", "transitions=50..",
                      "--summary", str(summary), "--junit", str(junit), "--threads", "4",
                      "--files-from", "-", "--null", *options],
                     stdin=b"".join(name + b"\0" for name in names))
        return result, json_lines(result.stdout), summary_rows(summary), \
            ElementTree.parse(junit).getroot()

    def expected_verdict(self, name):
        if name == self.unreadable:
            return "error"
        return "fail" if b"engine_run_up." in name else "pass"

    def test_every_layout_odd_names_one_unreadable_one_failing_a_limit(self):
        names = self.names[:5] + [self.unreadable] + self.names[5:]
        result, lines, rows, junit = self.batch(names)
        # A file not read outweighs a broken limit.
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual([os.fsencode(line["file"]) for line in lines], names)
        self.assertEqual([os.fsencode(row["file"]) for row in rows], names)
        for name, line, row in zip(names, lines, rows):
            verdict = self.expected_verdict(name)
            self.assertEqual((line["verdict"], row["verdict"]), (verdict, verdict), name)
            if verdict == "error":
                self.assertIn("missing.csv", row["error"])
                self.assertEqual((line["limits_failed"], row["limits_failed"]), ([], ""))
                continue
            self.assertEqual(row["error"], "")
            if line["format"] != "csv":
                self.assertEqual(row["format"], f"{line['format']} channel {line['channel']}")
            else:
                self.assertEqual(row["format"],
                                 "capture" if line["layout"]["records"] == "field_pairs"
                                 else "lines " + line["layout"]["separator"]
                                 + (" decimal-comma" if line["layout"]["decimal_comma"] else ""))
            for figure in ("records", "transitions"):
                self.assertEqual(row[figure], str(line[figure]))
            for figure in ("count", "min", "max", "mean", "median", "stdev"):
                self.assertEqual(row["rates." + figure],
                                 "" if line["rates"][figure] is None
                                 else repr(line["rates"][figure]))
            if verdict == "fail" and name.endswith(b".wav"):
                self.assertEqual(row["limits_failed"],
                                 "rates.max has no value (limit rates.max=..2800); "
                                 "transitions 0 is below 50")
            elif verdict == "fail":
                self.assertEqual(line["limits_failed"],
                                 [{"limit": MAX_LIMIT, "value": line["rates"]["max"]}])
                self.assertEqual(row["limits_failed"],
                                 f"rates.max {line['rates']['max']!r} is above 2800")
        self.assertEqual({row["format"] for row in rows},
                         {"capture", "lines comma", "lines semicolon decimal-comma",
                          "lines tab", "lines space", "keysight-bin channel 1",
                          "tektronix-isf channel 1", "sigrok-sr channel 1",
                          "lecroy-trc channel 1", "wav channel 1"})

        # The JUnit report: one test case per file, in order, with the right counts.
        suite, = junit.findall("testsuite")
        cases = suite.findall("testcase")
        self.assertEqual(len(cases), len(names))
        for element in (junit, suite):
            self.assertEqual((element.get("tests"), element.get("failures"),
                              element.get("errors")), (str(len(names)), "6", "1"))
        for name, case in zip(names, cases):
            verdict = self.expected_verdict(name)
            self.assertEqual(len(case.findall("failure")),
                             (2 if name.endswith(b".wav") else 1) if verdict == "fail" else 0)
            self.assertEqual(len(case.findall("error")), 1 if verdict == "error" else 0)
            self.assertNotIn("\n", case.get("name"))
        self.assertEqual(cases[3].get("name"), str(EXAMPLES / "names_units.csv"))
        wav_case = cases[names.index(os.fsencode(EXAMPLES / "engine_run_up.wav"))]
        self.assertEqual(len(wav_case.findall("failure")), 2)
        self.assertTrue(cases[-1].get("name").endswith("latin1-\\xe9\\xff.csv"))
        self.assertTrue(cases[-2].get("name").endswith("line\\nend.tsv"))

    def test_every_file_read_and_one_failing_is_exit_3(self):
        result, lines, rows, junit = self.batch(self.names)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual([line["verdict"] for line in lines].count("fail"), 6)
        self.assertEqual(junit.get("errors"), "0")
        # Nothing on stderr but the detection's words: no progress line off a terminal.
        self.assertNotIn(b"files,", result.stderr)
        self.assertNotIn(b"\r", result.stderr)

    def test_exit_status_table(self):
        good = str(EXAMPLES / "noisy_sensor.csv")
        failing = str(EXAMPLES / "engine_run_up.csv")
        missing = str(self.folder / "missing.csv")
        for files, limits, status in [
            ([good, good], [MAX_LIMIT], 0),
            ([good, failing], [MAX_LIMIT], 3),
            ([failing, good, missing], [MAX_LIMIT], 1),
            ([missing], [], 1),
            ([failing], ["rates.mean=1000.."], 0),
            ([failing], ["rates.mean=..1000"], 3),
            ([failing], ["rates.mean=1893.0944848176323..1893.0944848176323"], 0),
            ([good], ["rates.stdev=1..", "rates.p99=1..2"], 2),
        ]:
            arguments = [f"--limit={limit}" for limit in limits] + files
            self.assertEqual(run(arguments).returncode, status, arguments)


    def test_limits_on_the_measurements_figures(self):
        # The measurement options add figures (percentiles, jitter) that limits may name and
        # the summary has columns for; without them those figures are no figures at all.
        capture = str(EXAMPLES / "engine_run_up.csv")
        summary = self.folder / "summary.csv"
        result = run(["--holdoff", "0.0001", "--limit", "jitter.period=..0.005",
                      "--limit", "rates.p99=..3500", "--summary", str(summary), capture])
        self.assertEqual(result.returncode, 3, result.stderr)
        row, = summary_rows(summary)
        self.assertEqual(row["verdict"], "fail")
        self.assertTrue(row["limits_failed"].startswith("jitter.period 0.0098"), row)
        self.assertNotIn("rates.p99", row["limits_failed"])
        self.assertGreater(float(row["jitter.period"]), 0.005)
        result = run(["--limit", "jitter.period=..0.005", capture])
        self.assertEqual(result.returncode, 2)
        self.assertIn(b'"jitter.period" is not one of', result.stderr)


    def test_every_figure_of_the_statistics_is_a_limit(self):
        # Whatever number the JSON gives with the measurements asked for, a limit may name:
        # at its own value it passes, above it fails, and a null figure fails as no value.
        descriptions = {"file", "layout", "error", "format", "channel", "measure", "histogram",
                        "verdict", "limits_failed"}

        def figures(value, prefix=""):
            for key, item in value.items():
                if not prefix and key in descriptions:
                    continue
                if isinstance(item, dict):
                    yield from figures(item, prefix + key + ".")
                # A null object at the top is a measurement not asked for, not a figure.
                elif (item is None and prefix) or (isinstance(item, (int, float))
                                                   and not isinstance(item, bool)):
                    yield prefix + key, item

        capture = str(EXAMPLES / "engine_run_up.csv")
        for options, expected in [
            (["--both-edges", "--gap", "10", "--holdoff", "0.0001"],
             {"duty.mean", "duty.count", "duty.high.mean", "duty.low.mean", "gaps.count",
              "gaps.steps_back", "gaps.first_time", "jitter.period", "rejected.count",
              "rates.p99", "transitions", "records"}),
            (["--teeth", "4", "--missing", "1"],
             {"wheel.misplaced_gaps", "wheel.first_misplaced_time", "jitter.tie_peak"}),
        ]:
            with self.subTest(options=options):
                line, = json_lines(run(["--json", *options, capture]).stdout)
                found = dict(figures(line))
                self.assertLessEqual(expected, set(found))
                numbers = {name: value for name, value in found.items() if value is not None}
                within = [f"--limit={name}={value!r}..{value!r}" for name, value in numbers.items()]
                result = run(["--json", *options, *within, capture])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json_lines(result.stdout)[0]["verdict"], "pass")
                outside = [f"--limit={name}={value + 1!r}.." for name, value in numbers.items()]
                outside += [f"--limit={name}=0.." for name, value in found.items()
                            if value is None]
                result = run(["--json", *options, *outside, capture])
                self.assertEqual(result.returncode, 3, result.stderr)
                broken = json_lines(result.stdout)[0]["limits_failed"]
                self.assertEqual({item["limit"].split("=")[0]: item["value"] for item in broken},
                                 found)


class Batch_Order(Folder):
    def test_many_files_on_many_threads_keep_the_order_given(self):
        # Files of different lengths, so that they finish out of order; one past the size read
        # alone on every thread, in the middle.
        names = []
        for i in range(120):
            names.append(str(self.write(f"c{i:03}.csv", HEADER + pulses(1 + (i * 37) % 50))))
        large = self.folder / "large.csv"
        with open(large, "w") as out:
            out.write(HEADER)
            step = 0
            while out.tell() < 66 << 20:
                out.write("".join(f"{(step + i) * 0.001:.3f},{(i // 4) % 2 * 5}\r\n"
                                  for i in range(4096)))
                step += 4096
        names.insert(60, str(large))
        listing = self.write("list.txt", "".join(name + "\n" for name in names))
        expected = [1 + (i * 37) % 50 for i in range(120)]
        for threads in ("1", "8"):
            summary = self.folder / f"summary-{threads}.csv"
            result = run(["--json", "--threads", threads, "--files-from", str(listing),
                          "--summary", str(summary)])
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = json_lines(result.stdout)
            self.assertEqual([line["file"] for line in lines], names)
            counts = [line["transitions"] for line in lines]
            self.assertEqual(counts[:60] + counts[61:], expected)
            self.assertEqual([row["file"] for row in summary_rows(summary)], names)
        self.assertEqual((self.folder / "summary-1.csv").read_bytes(),
                         (self.folder / "summary-8.csv").read_bytes())

    def test_files_from_errors_are_usage_errors(self):
        listing = self.write("list.txt", str(EXAMPLES / "noisy_sensor.csv") + "\n")
        for arguments, words in [
            (["--null", "x.csv"], b"--null"),
            (["--files-from", str(self.folder / "none.txt")], b"none.txt"),
            (["--files-from", "-", "-"], b"standard input"),
            (["--summary", "", str(listing)], b"--summary"),
            (["--limit", "rates.mean", str(listing)], b"NAME=LOW..HIGH"),
            (["--limit", "rates.mean=..", str(listing)], b"neither end"),
            (["--limit", "rates.mean=5..1", str(listing)], b"low end above"),
            (["--limit", "rates.mean=a..1", str(listing)], b'"a"'),
            (["--limit", "duty.mean=0.4..0.6", str(listing)], b"reported with --both-edges"),
        ]:
            result = run(arguments, stdin=b"")
            self.assertEqual(result.returncode, 2, arguments)
            self.assertIn(words, result.stderr, arguments)
            self.assertEqual(result.stdout, b"")
        # Both a list and names on the command line: the names first.
        result = run(["--files-from", str(listing), str(EXAMPLES / "engine_run_up.csv")])
        self.assertEqual([line.split(b":")[0] for line in result.stdout.splitlines()],
                         [os.fsencode(EXAMPLES / "engine_run_up.csv"),
                          os.fsencode(EXAMPLES / "noisy_sensor.csv")])

    def test_a_progress_line_on_a_terminal(self):
        # A FIFO held open for a second keeps the batch going long enough for a line.
        fifo = self.folder / "slow.csv"
        os.mkfifo(fifo)
        primary, secondary = pty.openpty()
        process = subprocess.Popen([CLI, str(EXAMPLES / "noisy_sensor.csv"), str(fifo),
                                    str(EXAMPLES / "noisy_sensor.csv")],
                                   stdout=subprocess.PIPE, stderr=secondary)
        os.close(secondary)
        with open(fifo, "w") as writer:
            time.sleep(1.2)
            writer.write(HEADER + pulses(3))
        stdout, _ = process.communicate(timeout=30)
        seen = b""
        while select.select([primary], [], [], 0.2)[0]:
            try:
                seen += os.read(primary, 4096)
            except OSError:
                break
        os.close(primary)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(len(stdout.splitlines()), 3)
        self.assertIn(b"kiravo-cli: 1/3 files, ", seen)
        self.assertIn(b" MB/s", seen)
        self.assertTrue(seen.endswith(b"\r\x1b[K"), seen[-40:])


class Recipes(Folder):
    def recipe(self, content, name="recipe.json"):
        return str(self.write(name, content if isinstance(content, str) else json.dumps(content)))

    def test_a_recipe_says_what_the_command_line_says(self):
        names_units = str(EXAMPLES / "names_units.csv")
        for options, recipe in [
            (["--header-lines", "2", "--falling", "--upper", "3.5", "--multiplier", "60"],
             {"header-lines": 2, "falling": True, "upper": 3.5, "multiplier": "60"}),
            (["--header-lines", "3", "--sample-interval", "0.0005", "--value-column", "1"],
             {"header-lines": 3, "sample-interval": 0.0005, "value-column": 1,
              "decimal-comma": False}),
            (["--detect", "--threads", "0"], {"detect": True, "threads": 0}),
        ]:
            recipe_path = self.recipe({"kiravo_recipe": 1, **recipe})
            by_options, = json_lines(run(["--json", *options, names_units]).stdout)
            by_recipe, = json_lines(run(["--json", "--recipe", recipe_path, names_units]).stdout)
            self.assertEqual(by_recipe.pop("recipe"), recipe_path)
            self.assertEqual(by_recipe, by_options)

    def test_the_command_line_overrides_the_recipe(self):
        capture = str(EXAMPLES / "crlf_logger.csv")
        recipe = self.recipe({"kiravo_recipe": 1, "header-lines": 1, "sample-interval": 0.001,
                              "multiplier": 60, "limit": ["rates.mean=1..2", "transitions=1.."],
                              "rate-file": True})
        rate_file = self.folder / "rates.csv"
        result = run(["--json", "--recipe", recipe, "--multiplier", "30", "--time-column", "2",
                      "--value-column", "3", "--limit", "rates.mean=1000..3000",
                      "--rate-file-to", str(rate_file), capture])
        self.assertEqual(result.returncode, 0, result.stderr)
        line, = json_lines(result.stdout)
        expected, = json_lines(run(["--json", "--header-lines", "1", "--time-column", "2",
                                    "--value-column", "3", capture]).stdout)
        self.assertEqual(line["rates"], expected["rates"])
        self.assertEqual((line["verdict"], line["limits_failed"]), ("pass", []))
        self.assertTrue(rate_file.exists())
        self.assertFalse((EXAMPLES / "crlf_logger_out.csv").exists())

    def test_a_damaged_recipe_is_refused_naming_its_key(self):
        capture = str(EXAMPLES / "engine_run_up.csv")
        for content, words in [
            ({"upper": 4}, 'no key "kiravo_recipe"'),
            ({"kiravo_recipe": 2}, 'key "kiravo_recipe": version 2 is not known'),
            ({"kiravo_recipe": "1"}, 'key "kiravo_recipe"'),
            ({"kiravo_recipe": 1, "uper": 4}, 'key "uper": kiravo-cli has no option --uper'),
            ({"kiravo_recipe": 1, "upper": "4a"}, 'key "upper": --upper "4a" is not a number'),
            ({"kiravo_recipe": 1, "upper": True}, 'key "upper": --upper takes a value'),
            ({"kiravo_recipe": 1, "falling": "yes"}, 'key "falling": --falling is a switch'),
            ({"kiravo_recipe": 1, "header-lines": -1}, 'key "header-lines"'),
            ({"kiravo_recipe": 1, "header-lines": None}, 'key "header-lines": the value must'),
            ({"kiravo_recipe": 1, "limit": [{"a": 1}]}, 'key "limit": a list holds'),
            ({"kiravo_recipe": 1, "limit": ["rates.maen=1..2"]}, 'key "limit"'),
            ({"kiravo_recipe": 1, "decimal-comma": True}, 'key "decimal-comma"'),
            ({"kiravo_recipe": 1, "files-from": "x"}, 'key "files-from": --files-from belongs'),
            ({"kiravo_recipe": 1, "--upper": 4}, 'key "--upper"'),
            ('{"kiravo_recipe": 1, "upper": 4', "is not JSON"),
            ("[1]", "not a JSON object"),
        ]:
            recipe = self.recipe(content)
            result = run(["--recipe", recipe, capture])
            self.assertEqual(result.returncode, 2, content)
            message = result.stderr.decode()
            self.assertIn(f'the recipe "{recipe}" is refused: ', message)
            self.assertIn(words, message, content)
            self.assertEqual(result.stdout, b"")
        result = run(["--recipe", str(self.folder / "none.json"), capture])
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"cannot be opened", result.stderr)


if __name__ == "__main__":
    unittest.main()
