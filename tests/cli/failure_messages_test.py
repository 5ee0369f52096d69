#!/usr/bin/env python3
"""kiravo-cli's exact words for failing inputs: bad binary captures of each format, bad layout
and measure options, bad usage and bad output paths. Each case's stdout, stderr and exit status
are compared byte for byte with failure_messages.json beside this script, so that a message
that changes its wording, even by one character, fails here.

Needs KIRAVO_CLI (the program) and KIRAVO_EXAMPLES (the examples folder) in the environment.
`failure_messages_test.py --record` writes the table afresh from the program it is given.
"""
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

CLI = os.environ.get("KIRAVO_CLI", "")
EXAMPLES = Path(os.environ.get("KIRAVO_EXAMPLES", ""))
TABLE = Path(__file__).with_name("failure_messages.json")


def wav(fmt_size=16, tag=1, channels=1, rate=1000, bits=16, block_align=None, frames=4,
        declared_frames=None, riff=b"RIFF", data_first=False, ds64=None):
    """A small WAV with any of its header fields made wrong."""
    if block_align is None:
        block_align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block_align, block_align, bits)
    fmt = (fmt + bytes(64))[:fmt_size]
    samples = bytes(block_align * frames)
    declared = block_align * (frames if declared_frames is None else declared_frames)
    chunks = [b"fmt " + struct.pack("<I", fmt_size) + fmt,
              b"data" + struct.pack("<I", declared) + samples]
    if data_first:
        chunks.reverse()
    if ds64 is not None:
        chunks.insert(0, b"ds64" + struct.pack("<I", ds64) + bytes(ds64))
    body = b"WAVE" + b"".join(chunks)
    return riff + struct.pack("<I", len(body)) + body


def patched(name, at, data, after=None):
    """An example with `data` written at byte `at` (from the first `after` found, if given)."""
    content = bytearray((EXAMPLES / name).read_bytes())
    if after is not None:
        at += content.index(after)
    content[at:at + len(data)] = data
    return bytes(content)


def cut(name, length):
    return (EXAMPLES / name).read_bytes()[:length]


def isf(old, new):
    content = (EXAMPLES / "engine_run_up.isf").read_bytes()
    assert old in content, old
    return content.replace(old, new, 1)


def zip_of(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, text in entries.items():
            archive.writestr(name, text)
    return out.getvalue()


def session(metadata, more=None):
    entries = {"version": "2", "metadata": metadata}
    entries.update(more or {})
    return zip_of(entries)


ANALOG = "[device 1]\nsamplerate=1 kHz\ntotal analog=1\nanalog1=A0\n"

# (name, the files to make: {name: bytes}, the arguments; {dir} is the folder of the files)
CASES = [
    # WAV
    ("wav fmt chunk too short", {"a.wav": wav(fmt_size=8)}, ["{dir}/a.wav"]),
    ("wav 0 channels", {"a.wav": wav(channels=0, block_align=2)}, ["{dir}/a.wav"]),
    ("wav rate 0", {"a.wav": wav(rate=0)}, ["{dir}/a.wav"]),
    ("wav 12 bits", {"a.wav": wav(bits=12, block_align=2)}, ["{dir}/a.wav"]),
    ("wav frames of odd size", {"a.wav": wav(block_align=3)}, ["{dir}/a.wav"]),
    ("wav data before fmt", {"a.wav": wav(data_first=True)}, ["{dir}/a.wav"]),
    ("wav extensible fmt short", {"a.wav": wav(tag=0xFFFE)}, ["{dir}/a.wav"]),
    ("wav rf64 without ds64", {"a.wav": wav(riff=b"RF64")}, ["{dir}/a.wav"]),
    ("wav rf64 ds64 short", {"a.wav": wav(riff=b"RF64", ds64=8)}, ["{dir}/a.wav"]),
    ("wav cut short", {"a.wav": wav(declared_frames=40)}, ["{dir}/a.wav"]),
    ("wav one sample", {"a.wav": wav(frames=1)}, ["{dir}/a.wav"]),
    ("wav channel 3 of 2", {"a.wav": wav(channels=2)}, ["--channel", "3", "{dir}/a.wav"]),
    ("wav header only", {"a.wav": wav()[:12]}, ["{dir}/a.wav"]),
    ("wav fmt cut", {"a.wav": wav()[:30]}, ["{dir}/a.wav"]),
    ("wav json", {"a.wav": wav(rate=0)}, ["--json", "{dir}/a.wav"]),
    # names and content
    ("named wav holds text", {"a.wav": b"0,1\n1,2\n"}, ["{dir}/a.wav"]),
    ("text with a channel", {"a.csv": b"0,1\n1,2\n"}, ["--channel", "2", "{dir}/a.csv"]),
    ("named trc holds a wav", {"a.trc": wav()}, ["{dir}/a.trc"]),
    # sound files
    ("flac that is not", {"a.flac": b"fLaC" + bytes(60)}, ["{dir}/a.flac"]),
    # LeCroy
    ("trc comm type 5", {"a.trc": patched("engine_run_up.trc", 32, b"\x05\x00", b"WAVEDESC")},
     ["{dir}/a.trc"]),
    ("trc descriptor of 100 bytes",
     {"a.trc": patched("engine_run_up.trc", 36, struct.pack("<i", 100), b"WAVEDESC")},
     ["{dir}/a.trc"]),
    ("trc negative block",
     {"a.trc": patched("engine_run_up.trc", 40, struct.pack("<i", -1), b"WAVEDESC")},
     ["{dir}/a.trc"]),
    ("trc gain not finite",
     {"a.trc": patched("engine_run_up.trc", 156, struct.pack("<f", float("nan")), b"WAVEDESC")},
     ["{dir}/a.trc"]),
    ("trc interval 0",
     {"a.trc": patched("engine_run_up.trc", 176, struct.pack("<f", 0.0), b"WAVEDESC")},
     ["{dir}/a.trc"]),
    ("trc cut short", {"a.trc": cut("engine_run_up.trc", 2000)}, ["{dir}/a.trc"]),
    ("trc descriptor cut", {"a.trc": cut("engine_run_up.trc", 100)}, ["{dir}/a.trc"]),
    ("trc channel 2", {"a.trc": cut("engine_run_up.trc", 100000)}, ["--channel", "2",
                                                                     "{dir}/a.trc"]),
    # Tektronix
    ("isf 3 bytes a point", {"a.isf": isf(b"BYT_NR 2", b"BYT_NR 3")}, ["{dir}/a.isf"]),
    ("isf ascii curve", {"a.isf": isf(b"ENCDG BIN", b"ENCDG ASC")}, ["{dir}/a.isf"]),
    ("isf no YMULT", {"a.isf": isf(b"YMULT", b"QMULT")}, ["{dir}/a.isf"]),
    ("isf XINCR not a number", {"a.isf": isf(b"XINCR 0.0005", b"XINCR abcdef")},
     ["{dir}/a.isf"]),
    ("isf XINCR 0", {"a.isf": isf(b"XINCR 0.0005", b"XINCR 0.0000")}, ["{dir}/a.isf"]),
    ("isf block digit", {"a.isf": isf(b"#512000", b"#x12000")}, ["{dir}/a.isf"]),
    ("isf length not a number", {"a.isf": isf(b"#512000", b"#512a00")}, ["{dir}/a.isf"]),
    ("isf cut short", {"a.isf": cut("engine_run_up.isf", 3000)}, ["{dir}/a.isf"]),
    ("isf no curve", {"a.isf": isf(b":CURVE #", b":CURXX #")}, ["{dir}/a.isf"]),
    ("isf channel 2", {"a.isf": (EXAMPLES / "engine_run_up.isf").read_bytes()},
     ["--channel", "2", "{dir}/a.isf"]),
    # Keysight
    ("bin 0 waveforms", {"a.bin": patched("engine_run_up.bin", 8, struct.pack("<I", 0))},
     ["{dir}/a.bin"]),
    ("bin 0 buffers", {"a.bin": patched("engine_run_up.bin", 20, struct.pack("<I", 0))},
     ["{dir}/a.bin"]),
    ("bin buffer header size", {"a.bin": patched("engine_run_up.bin", 152, struct.pack("<I", 8))},
     ["{dir}/a.bin"]),
    ("bin buffer type", {"a.bin": patched("engine_run_up.bin", 156, struct.pack("<HH", 5, 2))},
     ["{dir}/a.bin"]),
    ("bin cut short", {"a.bin": cut("engine_run_up.bin", 2000)}, ["{dir}/a.bin"]),
    ("bin channel 3", {"a.bin": (EXAMPLES / "engine_run_up.bin").read_bytes()},
     ["--channel", "3", "{dir}/a.bin"]),
    # Siglent
    ("siglent cut short", {"a.bin": cut("engine_run_up_siglent.bin", 6000)}, ["{dir}/a.bin"]),
    ("siglent channel 3", {"a.bin": (EXAMPLES / "engine_run_up_siglent.bin").read_bytes()},
     ["--channel", "3", "{dir}/a.bin"]),
    # sigrok
    ("sr not a zip", {"a.sr": b"PK\x03\x04" + bytes(60)}, ["{dir}/a.sr"]),
    ("sr no metadata", {"a.sr": zip_of({"version": "2"})}, ["{dir}/a.sr"]),
    ("sr no analog channel", {"a.sr": session("[device 1]\nsamplerate=1 kHz\n")},
     ["{dir}/a.sr"]),
    ("sr rate 0", {"a.sr": session(ANALOG.replace("1 kHz", "0 Hz"))}, ["{dir}/a.sr"]),
    ("sr no samples entry", {"a.sr": session(ANALOG)}, ["{dir}/a.sr"]),
    ("sr channel 2", {"a.sr": session(ANALOG)}, ["--channel", "2", "{dir}/a.sr"]),
    ("sr through a pipe", {}, ["-"], "sr"),
    # layout options
    ("header lines not whole", {}, ["--header-lines", "x", "{dir}/a.csv"]),
    ("separator unknown", {}, ["--separator", "|", "{dir}/a.csv"]),
    ("time column 0", {}, ["--time-column", "0", "{dir}/a.csv"]),
    ("value column huge", {}, ["--value-column", "99999999", "{dir}/a.csv"]),
    ("sample interval not a number", {}, ["--sample-interval", "1,5", "{dir}/a.csv"]),
    ("start not a number", {}, ["--start", "abc", "{dir}/a.csv"]),
    ("time column and interval", {},
     ["--time-column", "1", "--sample-interval", "1", "{dir}/a.csv"]),
    ("start alone", {}, ["--start", "1", "{dir}/a.csv"]),
    ("interval 0", {}, ["--sample-interval", "0", "{dir}/a.csv"]),
    ("decimal comma with the comma", {}, ["--decimal-comma", "{dir}/a.csv"]),
    ("time and value one column", {},
     ["--time-column", "2", "--value-column", "2", "{dir}/a.csv"]),
    # measure options
    ("holdoff not a number", {}, ["--holdoff", "soon", "{dir}/a.csv"]),
    ("teeth not whole", {}, ["--teeth", "many", "{dir}/a.csv"]),
    ("holdoff below 0", {}, ["--holdoff", "-1", "{dir}/a.csv"]),
    ("max rate 0", {}, ["--max-rate", "0", "{dir}/a.csv"]),
    ("min rate below 0", {}, ["--min-rate", "-1", "{dir}/a.csv"]),
    ("min rate above max", {}, ["--min-rate", "5", "--max-rate", "2", "{dir}/a.csv"]),
    ("max step 0", {}, ["--max-step", "0", "{dir}/a.csv"]),
    ("step window 0", {}, ["--step-window", "0", "{dir}/a.csv"]),
    ("pulses per rev 0", {}, ["--pulses-per-rev", "0", "{dir}/a.csv"]),
    ("per revolution alone", {}, ["--per-revolution", "{dir}/a.csv"]),
    ("teeth alone", {}, ["--teeth", "10", "{dir}/a.csv"]),
    ("teeth 1", {}, ["--teeth", "1", "--missing", "1", "{dir}/a.csv"]),
    ("missing 0", {}, ["--teeth", "10", "--missing", "0", "{dir}/a.csv"]),
    ("missing too many", {}, ["--teeth", "10", "--missing", "9", "{dir}/a.csv"]),
    ("teeth and pulses", {},
     ["--teeth", "10", "--missing", "1", "--pulses-per-rev", "2", "{dir}/a.csv"]),
    ("level without interpolate", {}, ["--level", "2", "{dir}/a.csv"]),
    ("crossing unknown", {}, ["--crossing", "middle", "{dir}/a.csv"]),
    ("gap below 1", {}, ["--gap", "0.5", "{dir}/a.csv"]),
    ("duty file alone", {}, ["--duty-file", "{dir}/d.csv", "{dir}/a.csv"]),
    ("histogram 0", {}, ["--histogram", "0", "{dir}/a.csv"]),
    ("level outside", {}, ["--crossing", "interpolate", "--level", "9", "{dir}/a.csv"]),
    ("both edges upside down", {},
     ["--both-edges", "--upper", "1", "--lower", "4", "{dir}/a.csv"]),
    # usage
    ("no file", {}, []),
    ("unknown option", {}, ["--frobnicate", "{dir}/a.csv"]),
    ("upper not a number", {}, ["--upper", "abc", "{dir}/a.csv"]),
    ("threads not whole", {}, ["--threads", "x", "{dir}/a.csv"]),
    ("channel 0", {}, ["--channel", "0", "{dir}/a.csv"]),
    ("rate file twice", {}, ["--rate-file", "--rate-file-to", "{dir}/r.csv", "{dir}/a.csv"]),
    ("plot of another form", {}, ["--plot", "{dir}/p.txt", "{dir}/a.csv"]),
    ("plot of two files", {}, ["--plot", "{dir}/p.png", "{dir}/a.csv", "{dir}/a.csv"]),
    ("plot into a missing folder", {}, ["--plot", "{dir}/no/p.png", "{dir}/a.csv"]),
    ("stdin twice", {}, ["-", "-"]),
    ("stdin rate file", {}, ["--rate-file", "-"]),
    ("rate file to with two files", {},
     ["--rate-file-to", "{dir}/r.csv", "{dir}/a.csv", "{dir}/b.csv"]),
    # output paths
    ("rate file in a missing folder", {}, ["--rate-file-to", "{dir}/no/r.csv", "{dir}/a.csv"]),
    ("rate file is the capture", {}, ["--rate-file-to", "{dir}/a.csv", "{dir}/a.csv"]),
    ("duty file is the capture", {},
     ["--both-edges", "--duty-file", "{dir}/a.csv", "{dir}/a.csv"]),
    ("two outputs one file", {},
     ["--both-edges", "--duty-file", "{dir}/d.csv", "--rejected-file", "{dir}/d.csv",
      "{dir}/a.csv"]),
    ("rate file in a system folder", {}, ["--rate-file", "/dev/stdin"]),
    ("duty file without a path", {}, ["--both-edges", "--duty-file", "", "{dir}/a.csv"]),
    ("rejected file without a path", {}, ["--rejected-file", "", "{dir}/a.csv"]),
    ("summary without a path", {}, ["--summary", "", "{dir}/a.csv"]),
    ("junit without a path", {}, ["--junit", "", "{dir}/a.csv"]),
    ("rate file to without a path", {}, ["--rate-file-to", "", "{dir}/a.csv"]),
    ("rejected file of two files", {},
     ["--rejected-file", "{dir}/r.csv", "{dir}/a.csv", "{dir}/b.csv"]),
    ("duty file of two files", {},
     ["--both-edges", "--duty-file", "{dir}/d.csv", "{dir}/a.csv", "{dir}/b.csv"]),
    ("files from a missing list", {}, ["--files-from", "{dir}/none.txt"]),
    ("null alone", {}, ["--null", "{dir}/a.csv"]),
    ("files from stdin and stdin", {}, ["--files-from", "-", "-"]),
    ("bad limit", {}, ["--limit", "rates.mean=x..1", "{dir}/a.csv"]),
    ("limit of another form", {}, ["--limit", "rates.mean", "{dir}/a.csv"]),
    ("limit of no figure", {}, ["--limit", "speed=1..2", "{dir}/a.csv"]),
    ("limit of a figure not asked for", {}, ["--limit", "duty.mean=0..1", "{dir}/a.csv"]),
    ("limit without ends", {}, ["--limit", "records=..", "{dir}/a.csv"]),
    ("limit upside down", {}, ["--limit", "records=5..1", "{dir}/a.csv"]),
    ("summary not written", {}, ["--summary", "{dir}/no/s.csv", "{dir}/a.csv"]),
    ("junit not written", {}, ["--junit", "{dir}/no/j.xml", "{dir}/a.csv"]),
    ("rate file is a fifo", {}, ["--rate-file-to", "{dir}/fifo", "{dir}/a.csv"], "fifo"),
    ("rate file links to the other capture", {},
     ["--rate-file-to", "{dir}/folder", "{dir}/a.csv", "{dir}/b.csv"], "link"),
    ("two rate files one file", {}, ["--rate-file", "{dir}/a.csv", "{dir}/folder/../a.csv"]),
    # layouts guessed without being sure
    ("utf-16 text", {"g.csv": b"\xff\xfe" + "t,v\n0,1\n".encode("utf-16-le")}, ["{dir}/g.csv"]),
    ("no numbers", {"g.csv": b"hello\nworld\n" * 20}, ["--detect", "{dir}/g.csv"]),
    ("few lines", {"g.csv": b"t;v\n0;1\n1;2\n"}, ["{dir}/g.csv"]),
    ("two columns rise", {"g.csv": b"".join(b"%d,%d,%d\n" % (2 * i, 3 * i, i % 3) for i in range(40))},
     ["{dir}/g.csv"]),
    ("two columns rise with repeats",
     {"g.csv": b"".join(b"%d,%d,%d\n" % (i // 2, i // 2, i % 3) for i in range(40))},
     ["{dir}/g.csv"]),
    ("an odd line", {"g.csv": b"".join(b"%d.5;%d\n" % (i, i % 3) for i in range(20)) + b"x;y\n" +
                     b"".join(b"%d.5;%d\n" % (i, i % 3) for i in range(20, 40))},
     ["{dir}/g.csv"]),
    ("a column counts from 0",
     {"g.csv": b"".join(b"%d;%d\n" % (i, (i * 7) % 5) for i in range(40))}, ["{dir}/g.csv"]),
    ("no column rises",
     {"g.csv": b"".join(b"%d;%d\n" % ((i * 3) % 7, (i * 7) % 5) for i in range(40))},
     ["{dir}/g.csv"]),
    ("an index and no interval",
     {"g.csv": b"n;v\n" + b"".join(b"%d;%d;%d\n" % (i, (i * 3) % 7, (i * 7) % 5)
                                    for i in range(40))}, ["{dir}/g.csv"]),
    ("one column only", {"g.csv": b"".join(b"%d.25\n" % i for i in range(40))}, ["--detect", "{dir}/g.csv"]),
    ("quotes read otherwise",
     {"g.csv": b"".join(b"%d.5;\"%d\n" % (i, i % 3) for i in range(40))}, ["{dir}/g.csv"]),
    ("a device", {}, ["/dev/null"]),
    ("not a capture", {"g.csv": b"".join(b"h%d\n" % i for i in range(16)) +
                       b"".join(b"a%d,b%d\n" % (i, i) for i in range(40))}, ["{dir}/g.csv"]),
    ("detect not sure", {"g.csv": b"t;v\n0;1\n1;2\n"}, ["--detect", "{dir}/g.csv"]),
    # recipes
    ("recipe missing", {}, ["--recipe", "{dir}/none.json", "{dir}/a.csv"]),
    ("recipe not json", {"r.json": b"{upper: 1"}, ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe not an object", {"r.json": b"[1]"}, ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe without version", {"r.json": b'{"upper": 3}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe of another version", {"r.json": b'{"kiravo_recipe": 2}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe key for the command line", {"r.json": b'{"kiravo_recipe": 1, "files-from": "x"}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe key with dashes", {"r.json": b'{"kiravo_recipe": 1, "--upper": 3}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe list of objects", {"r.json": b'{"kiravo_recipe": 1, "limit": [{}]}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe value an object", {"r.json": b'{"kiravo_recipe": 1, "upper": {}}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe key of no option", {"r.json": b'{"kiravo_recipe": 1, "speed": 3}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe switch for a value", {"r.json": b'{"kiravo_recipe": 1, "upper": true}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe value for a switch", {"r.json": b'{"kiravo_recipe": 1, "falling": 3}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("recipe bad value", {"r.json": b'{"kiravo_recipe": 1, "upper": "x"}'},
     ["--recipe", "{dir}/r.json", "{dir}/a.csv"]),
    ("missing capture", {}, ["{dir}/none.csv"]),
    ("capture is a folder", {}, ["{dir}/folder"]),
]

CAPTURE = b"".join(b"h%d\n" % i for i in range(16)) + b"".join(
    b"%d,%d\n" % (i, 5 if i % 2 else 0) for i in range(40))


def outcome(case, folder):
    name, files, arguments = case[:3]
    stdin = case[3] if len(case) > 3 else None
    for file_name, content in {"a.csv": CAPTURE, "b.csv": CAPTURE, **files}.items():
        (folder / file_name).write_bytes(content)
    (folder / "folder").mkdir(exist_ok=True)
    if stdin == "fifo":
        os.mkfifo(folder / "fifo")
    if stdin == "link":
        os.symlink(folder / "b.csv", folder / "folder" / "a_out.csv")
    given = [a.replace("{dir}", str(folder)) for a in arguments]
    data = session(ANALOG) if stdin == "sr" else b""
    result = subprocess.run([CLI] + given, input=data, capture_output=True, timeout=60,
                            cwd=folder)
    shown = lambda text: text.decode(errors="replace").replace(str(folder), "{dir}")
    return {"name": name, "status": result.returncode, "stdout": shown(result.stdout),
            "stderr": shown(result.stderr)}


def outcomes():
    with tempfile.TemporaryDirectory() as root:
        found = []
        for i, case in enumerate(CASES):
            folder = Path(root) / str(i)
            folder.mkdir()
            found.append(outcome(case, folder))
        return found


class Failure_Messages(unittest.TestCase):
    def test_each_failing_input_gives_its_words_byte_for_byte(self):
        expected = {row["name"]: row for row in json.loads(TABLE.read_text())}
        found = outcomes()
        self.assertEqual(sorted(expected), sorted(row["name"] for row in found))
        for row in found:
            with self.subTest(case=row["name"]):
                self.assertEqual(row, expected[row["name"]])

    def test_every_case_fails(self):
        for row in json.loads(TABLE.read_text()):
            with self.subTest(case=row["name"]):
                self.assertNotEqual(row["status"], 0)
                self.assertTrue(row["stderr"] or row["stdout"])


if __name__ == "__main__":
    if "--record" in sys.argv:
        TABLE.write_text(json.dumps(outcomes(), indent=1, ensure_ascii=False) + "\n")
    else:
        unittest.main()
