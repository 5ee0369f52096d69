"""The Python module kiravo against kiravo-cli: the same figures, the same messages.

Needs KIRAVO_CLI (the program) and KIRAVO_EXAMPLES (the examples folder) in the environment,
and the module on PYTHONPATH.
"""
import json
import math
import os
import signal
import subprocess
import threading
from pathlib import Path

import numpy
import pytest

import kiravo

CLI = os.environ["KIRAVO_CLI"]
EXAMPLES = Path(os.environ["KIRAVO_EXAMPLES"])
HEADER = "Source,Scope,Channel,1,Rate,100,Unit,s,Value,V,Probe,x1,Start,0,Comment,none\r\n"

# Each example with kiravo-cli's options for it and read()'s keywords for the same.
EXAMPLES_AND_OPTIONS = [
    ("engine_run_up.csv", [], {}),
    ("noisy_sensor.csv", ["--falling"], {"edge": "falling"}),
    ("engine_run_up.csv", ["--upper", "3.5", "--lower", "0.5", "--multiplier", "60"],
     {"upper": 3.5, "lower": "0.5", "multiplier": 60}),
    ("scope_settings.csv", ["--header-lines", "18"], {"header_lines": 18}),
    ("names_units.csv", ["--detect"], {"layout": "detect"}),
    ("semicolon_decimal_comma.csv",
     ["--header-lines", "1", "--separator", ";", "--decimal-comma"],
     {"header_lines": 1, "separator": ";", "decimal_comma": True}),
    ("tab_separated.tsv", ["--header-lines", "1", "--separator", "tab"],
     {"header_lines": 1, "separator": "tab", "threads": 0}),
    ("numpy_savetxt.txt", ["--header-lines", "1", "--separator", "space"],
     {"header_lines": 1, "separator": "space", "threads": 1}),
    ("sample_interval.csv",
     ["--header-lines", "3", "--sample-interval", "0.0005", "--value-column", "1"],
     {"header_lines": 3, "sample_interval": 0.0005, "value_column": 1}),
    ("quoted_fields.csv", ["--header-lines", "1"], {"header_lines": 1}),
    ("crlf_logger.csv", ["--header-lines", "1", "--time-column", "2", "--value-column", "3"],
     {"header_lines": 1, "time_column": 2, "value_column": 3}),
    ("engine_run_up.csv", ["--holdoff", "0.0001", "--histogram", "5", "--max-rate", "2900"],
     {"holdoff": 0.0001, "histogram": 5, "max_rate": 2900}),
    ("engine_run_up.csv", ["--crossing", "interpolate"], {"crossing": "interpolate"}),
    ("engine_run_up.trc", [], {}),
    ("engine_run_up.wav", ["--upper", "0.4", "--lower", "0.1", "--channel", "1"],
     {"upper": 0.4, "lower": 0.1, "channel": 1}),
    ("names_units.csv", ["--header-lines", "2", "--limit", "rates.mean=2000..2100",
                         "--limit", "transitions=..50"],
     {"header_lines": 2, "limit": ["rates.mean=2000..2100", "transitions=..50"]}),
]


def cli(arguments):
    result = subprocess.run([CLI, "--json"] + arguments, capture_output=True, timeout=60)
    line, = result.stdout.decode().splitlines()
    return json.loads(line), result


def rate_file_rows(path):
    return [tuple(float(field) for field in line.split(","))
            for line in Path(path).read_text().splitlines()]


@pytest.mark.parametrize("name,options,keywords", EXAMPLES_AND_OPTIONS,
                         ids=[f"{row[0]} {' '.join(row[1])}" for row in EXAMPLES_AND_OPTIONS])
def test_read_gives_kiravo_clis_figures_and_transitions(name, options, keywords, tmp_path):
    rate_file = tmp_path / "rates.csv"
    line, _ = cli(options + ["--rate-file-to", str(rate_file), str(EXAMPLES / name)])
    result = kiravo.read(EXAMPLES / name, **keywords)
    expected = {key: value for key, value in line.items()
                if key not in ("file", "layout", "format", "channel", "measure", "error",
                               "verdict", "limits_failed", "rejected")}
    assert result.statistics == expected
    assert (result.layout, result.format, result.channel) == \
        (line["layout"], line["format"], line["channel"])
    assert result.verdict == line.get("verdict")
    assert result.limits_failed == line.get("limits_failed")
    assert result.rejected == line.get("rejected")

    # Every transition, the first without a rate; after it, exactly the rate file's lines.
    transitions = result.transitions
    assert all(column.dtype == numpy.float64 and len(column) == line["transitions"]
               for column in transitions)
    assert math.isnan(transitions.rate[0]) and math.isnan(transitions.scaled_rate[0])
    rows = list(zip(transitions.time[1:], transitions.value[1:], transitions.rate[1:]))
    assert rows == rate_file_rows(rate_file)
    rates = transitions.scaled_rate[1:]
    assert (rates.min(), rates.max(), rates.mean()) == pytest.approx(
        (line["rates"]["min"], line["rates"]["max"], line["rates"]["mean"]), rel=1e-12)


def test_detect_gives_the_layout_of_kiravo_cli_detect():
    for name, *_ in EXAMPLES_AND_OPTIONS:
        line, _ = cli(["--detect", str(EXAMPLES / name)])
        assert kiravo.detect(str(EXAMPLES / name)) == line["layout"], name
    # A binary capture is read by its format: no text layout.
    assert kiravo.detect(EXAMPLES / "engine_run_up.trc") is None
    # What detect() gives, read() takes back as it stands.
    layout = kiravo.detect(EXAMPLES / "crlf_logger.csv")
    assert kiravo.read(EXAMPLES / "crlf_logger.csv", layout=layout).statistics["transitions"] \
        == cli(["--detect", str(EXAMPLES / "crlf_logger.csv")])[0]["transitions"]


def test_a_recipe_and_keywords_that_override_it(tmp_path):
    recipe = tmp_path / "stand.json"
    recipe.write_text(json.dumps({"kiravo_recipe": 1, "header-lines": 2, "multiplier": 60,
                                  "limit": ["rates.mean=4000..4400"]}))
    path = EXAMPLES / "names_units.csv"
    result = kiravo.read(path, recipe=recipe)
    line, _ = cli(["--recipe", str(recipe), str(path)])
    assert result.statistics["rates"] == line["rates"]
    assert (result.verdict, result.recipe) == ("pass", str(recipe))
    assert kiravo.read(path, recipe=recipe, multiplier=30).statistics["rates"]["mean"] == \
        pytest.approx(line["rates"]["mean"] / 2, rel=1e-12)


def write(folder, name, text):
    path = folder / name
    path.write_bytes(text.encode() if isinstance(text, str) else text)
    return path


def pulses(count, step=0.01):
    return "".join(f"{i * step:.4f},{0 if (i // 4) % 2 == 0 else 5}\r\n" for i in range(count * 8))


def test_errors_raise_capture_error_with_kiravo_clis_message(tmp_path):
    cases = [
        tmp_path / "missing.csv",
        write(tmp_path, "short.csv", HEADER + "0.0,0\r\n"),
        write(tmp_path, "cut.csv", HEADER + pulses(6) + "0.5"),
        write(tmp_path, "zero_interval.csv", HEADER + pulses(3, step=0)),
        write(tmp_path, "utf16.csv", b"\xff\xfe" + HEADER.encode("utf-16-le")),
        tmp_path,
    ]
    for path in cases:
        line, run = cli([str(path)])
        assert run.returncode == 1, path
        with pytest.raises(kiravo.CaptureError) as raised:
            kiravo.read(path)
        stderr, = run.stderr.decode().splitlines()
        assert "kiravo-cli: " + str(raised.value) == stderr
        # What was read before the fault comes with the error.
        partial = raised.value.result
        assert (partial.statistics["records"], partial.statistics["transitions"]) == \
            (line["records"], line["transitions"])
        assert len(partial.transitions.time) == line["transitions"]


def test_bad_settings_raise_capture_error_naming_the_setting(tmp_path):
    path = EXAMPLES / "engine_run_up.csv"
    for keywords, words in [
        ({"upper": "4a"}, '--upper "4a" is not a number'),
        ({"multiplier": float("nan")}, "--multiplier"),
        ({"header_lines": -1}, "--header-lines"),
        ({"time_column": 2, "sample_interval": 0.1}, "exclude each other"),
        ({"limit": ["rates.maen=1..2"]}, '"rates.maen" is not one of'),
        ({"no_such_option": 1}, "no-such-option"),
        ({"recipe": tmp_path / "missing.json"}, "missing.json"),
    ]:
        with pytest.raises(kiravo.CaptureError, match=words) as raised:
            kiravo.read(path, **keywords)
        assert raised.value.result is None
    with pytest.raises(ValueError):
        kiravo.read(path, edge="up")
    with pytest.raises(TypeError):
        kiravo.read(path, summary="x.csv")
    with pytest.raises(kiravo.CaptureError, match="missing.csv"):
        kiravo.detect(tmp_path / "missing.csv")


def test_odd_names_and_a_file_named_like_an_option(tmp_path):
    for name in ["--upper", "a b\nc.csv", b"caf\xe9.csv", "-"]:
        name = name if isinstance(name, bytes) else name.encode()
        path = tmp_path / os.fsdecode(name)
        path.write_text(HEADER + pulses(5))
        result = kiravo.read(path)
        assert result.statistics["transitions"] == 5
        assert os.fsencode(result.file) == os.fsencode(path)


def test_two_threads_read_at_once(tmp_path):
    # Two FIFOs fed in turns by this thread, a piece at a time, larger than a pipe holds: each
    # reading thread can go on only while the other is reading too and this thread runs, so a
    # reading that kept the GIL or ran one at a time would never end.
    records = HEADER + pulses(4000)
    pieces = [records[i:i + 16384].encode() for i in range(0, len(records), 16384)]
    fifos = [tmp_path / f"capture{i}.csv" for i in range(2)]
    results = [None, None]

    def reading(i):
        results[i] = kiravo.read(fifos[i])

    for fifo in fifos:
        os.mkfifo(fifo)
    readers = [threading.Thread(target=reading, args=(i,), daemon=True) for i in range(2)]
    for reader in readers:
        reader.start()
    writers = [open(fifo, "wb", buffering=0) for fifo in fifos]
    for piece in pieces:
        for writer in writers:
            writer.write(piece)
    for writer in writers:
        writer.close()
    for reader in readers:
        reader.join(timeout=60)
        assert not reader.is_alive()
    plain = write(tmp_path, "plain.csv", records)
    expected = kiravo.read(plain)
    for result in results:
        assert result.statistics == expected.statistics
        numpy.testing.assert_array_equal(result.transitions.scaled_rate,
                                         expected.transitions.scaled_rate)


def test_many_threads_reading_the_examples_agree_with_one():
    names = [row[0] for row in EXAMPLES_AND_OPTIONS[:2]] * 8
    alone = {name: kiravo.read(EXAMPLES / name).statistics for name in set(names)}
    together = [None] * len(names)

    def reading(i):
        together[i] = kiravo.read(EXAMPLES / names[i], threads=2).statistics

    threads = [threading.Thread(target=reading, args=(i,)) for i in range(len(names))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert together == [alone[name] for name in names]


def test_to_pandas():
    pandas = pytest.importorskip("pandas")
    result = kiravo.read(EXAMPLES / "engine_run_up.csv")
    frame = result.to_pandas()
    assert list(frame.columns) == ["time", "value", "rate", "scaled_rate"]
    assert len(frame) == 156
    pandas.testing.assert_series_equal(
        frame["scaled_rate"], pandas.Series(result.transitions.scaled_rate, name="scaled_rate"))


def test_keyboard_interrupt_stops_a_long_read(tmp_path):
    # An endless capture through a FIFO; Ctrl+C (SIGINT to this process) must end the read.
    fifo = tmp_path / "endless.csv"
    os.mkfifo(fifo)
    block = "".join(f"{i * 0.001:.3f},{(i // 4) % 2 * 5}\n" for i in range(8192)).encode()
    fed_all = []

    def feeding():
        try:
            with open(fifo, "wb") as out:
                out.write(HEADER.encode())
                for _ in range(100000):  # 10 GB: a read that went on would take its time
                    out.write(block)
            fed_all.append(True)
        except (BrokenPipeError, OSError):
            pass

    feeder = threading.Thread(target=feeding, daemon=True)
    feeder.start()
    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    with pytest.raises(KeyboardInterrupt):
        kiravo.read(fifo)
    feeder.join(timeout=30)
    assert not feeder.is_alive() and not fed_all
