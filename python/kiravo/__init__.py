"""Kiravo from Python: the transitions of a recorded signal and their rates.

    import kiravo
    result = kiravo.read("capture.csv", upper=4, lower=1, edge="rising", multiplier=30)
    result.transitions.scaled_rate     # a numpy array, one rate per transition
    result.statistics["rates"]["mean"]  # the figures of kiravo-cli --json

Every keyword is one of kiravo-cli's long options, with "_" for "-" (header_lines=2 is
--header-lines 2); the reading is kiravo-cli's, so results and messages are the same.
"""
import json
import os
from typing import Any, NamedTuple, Optional

import numpy

from . import _kiravo

__all__ = ["read", "detect", "Result", "Transitions", "CaptureError"]


class CaptureError(Exception):
    """A capture that cannot be read, or settings that cannot be used. The message is the one
    kiravo-cli prints; `result` holds what was read before the fault (None for settings)."""

    def __init__(self, message: str, result: Optional["Result"] = None):
        super().__init__(message)
        self.result = result


class Transitions(NamedTuple):
    """One entry per transition, in the order found. The first transition has no rate (NaN):
    a rate needs the transition before it."""
    time: numpy.ndarray
    value: numpy.ndarray
    rate: numpy.ndarray         # 1 / interval
    scaled_rate: numpy.ndarray  # multiplier / interval, what the chart shows


class Result:
    """What a read gives: `transitions`, `statistics` (a dict with the figures of kiravo-cli's
    JSON line), `layout` (the layout read with, as in that line: None for a binary capture),
    `format` and `channel` (a binary format's name and the channel read), `rejected`
    (transitions turned away by the measurement options, as the JSON gives them, or None),
    `verdict` (with limit=..., "pass" or "fail"; else None) and `file`."""

    _NOT_STATISTICS = {"file", "layout", "format", "channel", "measure", "error", "recipe",
                       "verdict", "limits_failed", "rejected"}

    def __init__(self, report: dict, columns):
        self.file = report["file"]
        self.transitions = Transitions(*columns)
        self.statistics = {key: value for key, value in report.items()
                           if key not in self._NOT_STATISTICS}
        self.layout = report["layout"]
        self.format = report.get("format")    # "csv", or the binary format read
        self.channel = report.get("channel")  # of a binary format: the one read
        self.rejected = report.get("rejected")
        self.measure = report.get("measure")  # the measurement options in force, when given
        self.verdict = report.get("verdict")
        self.limits_failed = report.get("limits_failed")
        self.recipe = report.get("recipe")

    def to_pandas(self):
        """The transitions as a pandas DataFrame (columns time, value, rate, scaled_rate)."""
        try:
            import pandas
        except ImportError as missing:
            raise ImportError("to_pandas() needs pandas (apt-get install python3-pandas, or "
                              "pip install pandas)") from missing
        return pandas.DataFrame(self.transitions._asdict())

    def __repr__(self):
        return (f"<kiravo.Result {self.file!r}: {self.statistics.get('records')} records, "
                f"{self.statistics.get('transitions')} transitions>")


# What read() cannot take: they say what to read or where to write a batch's lists.
_NOT_FOR_READ = {"json", "help", "version", "files-from", "null", "summary", "junit"}


def _text(value: Any) -> str:
    if isinstance(value, float):
        return repr(value)
    return str(value)


def _layout_arguments(layout) -> list:
    if layout is None:
        return []
    if layout == "detect":
        return ["--detect"]
    if not isinstance(layout, dict):
        raise TypeError("layout is None, \"detect\" or a layout dict (as detect() gives)")
    if layout.get("records") == "field_pairs":
        if layout.get("header_fields", 16) != 16:
            raise ValueError("the capture's own layout has 16 header fields")
        return []
    arguments = ["--header-lines", str(layout.get("header_lines", 0)),
                 "--separator", layout.get("separator", "comma")]
    if layout.get("decimal_comma"):
        arguments.append("--decimal-comma")
    if layout.get("time_column") is not None:
        arguments += ["--time-column", str(layout["time_column"])]
    elif layout.get("sample_interval") is not None:
        arguments += ["--sample-interval", _text(layout["sample_interval"]),
                      "--start", _text(layout.get("start") or 0.0)]
    if layout.get("value_column") is not None:
        arguments += ["--value-column", str(layout["value_column"])]
    return arguments


class _Default(int):
    """A default of read()'s signature: it shows as the number, and it gives way to a recipe's
    setting, where a number given by the caller overrides the recipe."""


def _arguments(path, upper, lower, edge, multiplier, layout, recipe, threads, measure):
    if edge not in ("rising", "falling"):
        raise ValueError(f'edge is "rising" or "falling", not {edge!r}')
    arguments = ["kiravo"]
    if recipe is not None:
        arguments += ["--recipe", os.fsencode(recipe)]
    for name, value in (("upper", upper), ("lower", lower), ("multiplier", multiplier)):
        if value is not None and not isinstance(value, _Default):
            arguments += ["--" + name, _text(value)]
    if edge == "falling":
        arguments.append("--falling")
    arguments += _layout_arguments(layout)
    if threads is not None:
        arguments += ["--threads", str(int(threads))]
    for key, value in measure.items():
        option = key.replace("_", "-")
        if option in _NOT_FOR_READ:
            raise TypeError(f"read() got an unexpected keyword argument {key!r}")
        if value is None or value is False:
            continue
        if value is True:
            arguments.append("--" + option)
        elif isinstance(value, (list, tuple)):
            arguments += [f"--{option}={_text(item)}" for item in value]
        else:
            arguments.append(f"--{option}={_text(value)}")
    arguments += ["--", os.fsencode(path)]
    return [item if isinstance(item, bytes) else os.fsencode(item) for item in arguments]


def read(path, upper=_Default(4), lower=_Default(1), edge="rising", multiplier=_Default(30),
         layout=None, recipe=None, threads=None, **measure) -> Result:
    """Reads one capture as kiravo-cli does and returns a Result.

    upper, lower, multiplier: numbers (or their texts); edge: "rising" or "falling". With a
    recipe, those not given are the recipe's.
    layout: None (the capture's own layout, or what kiravo-cli decides for the file),
    "detect", or a layout dict as detect() and Result.layout give it.
    recipe: the path of a recipe; the keywords given override it.
    threads: threads that read the file (None: one per core; 0: the streaming reader).
    measure: any other kiravo-cli option, "_" for "-": header_lines=2, separator=";",
    limit=["rates.mean=1450..1550"], rate_file=True.

    Raises CaptureError with kiravo-cli's message when the file cannot be read (its `result`
    has what was read before the fault) or a setting is not valid. The GIL is released while
    reading, so threads read files at once; KeyboardInterrupt stops a long read.
    """
    arguments = _arguments(path, upper, lower, edge, multiplier, layout, recipe, threads,
                           measure)
    try:
        line, columns, message = _kiravo.read(arguments)
    except ValueError as bad_setting:
        raise CaptureError(str(bad_setting)) from None
    result = Result(json.loads(line), columns)
    if message is not None:
        raise CaptureError(message, result)
    return result


def detect(path) -> dict:
    """The layout that kiravo-cli --detect guesses from the file's first 64 KiB, as a dict:
    the JSON's "layout", with "detected": {"sure": ..., "reason": ...}. Pass it to
    read(layout=...), changed where the guess is wrong. None for a binary capture, which is
    read by its format."""
    line, message = _kiravo.detect(os.fsencode(path))
    if message is not None:
        raise CaptureError(message)
    return json.loads(line)["layout"]
