#!/usr/bin/env python3
"""Tests of scripts/check-includes: small planted trees, and the real one."""

import importlib.machinery
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-includes")
ROOT = os.path.dirname(HERE)
MAP = os.path.join(ROOT, "docs", "architecture.md")

LAYERS = """\
0 core
0 testutil tests-only
1 a
1 s
2 b
2 c
3 library
3 s/deep
5 bench
sub library: model sidecar . catalogue ingest upkeep manager
"""


def inc(*names):
    return "".join(f'#include "{n}"\n' for n in names)


# Each case: the files of a planted tree (path -> text), the exit status, and
# for each line the script must print, the pieces that line holds.
CASES = [
    ("an include one layer up names the line and both layers",
     {"src/a/x.h": "// x\n" + inc("b/y.h"), "src/b/y.h": ""},
     1, [["src/a/x.h:2:", '"b/y.h"', "a (layer 1)", "b (layer 2)"]]),
    ("the same include downwards passes",
     {"src/a/x.h": "", "src/b/y.h": inc("a/x.h", "core/error.h"), "src/core/error.h": ""},
     0, []),
    ("two packages of one layer including each other are a loop",
     {"src/b/y.h": inc("c/z.h"), "src/c/z.h": "\n" + inc("b/y.h")},
     1, [["loop between packages: b -> c -> b", "src/b/y.h:1", "src/c/z.h:2"]]),
    ("an include of a file that does not exist fails",
     {"src/a/x.cc": inc("a/x.h", "a/gone.h"), "src/a/x.h": ""},
     1, [["src/a/x.cc:2:", '"a/gone.h"', "no such file"]]),
    ("an include by a path that goes up or is absolute fails",
     {"src/a/x.h": inc("../b/y.h", "/usr/include/stdio.h"), "src/b/y.h": ""},
     1, [["src/a/x.h:1:", "goes up"], ["src/a/x.h:2:", "absolute"]]),
    ("a nested package above its parent is its own package",
     {"src/s/top.h": inc("s/deep/d.h"), "src/s/deep/d.h": inc("s/top.h")},
     1, [["src/s/top.h:1:", "s (layer 1)", "s/deep (layer 3)"]]),
    ("a library sub-folder including a higher one fails",
     {"src/library/model/item.h": inc("library/manager/manager.h"),
      "src/library/manager/manager.h": ""},
     1, [["src/library/model/item.h:1:", "library/model (sub-layer 0)",
          "library/manager (sub-layer 6)"]]),
    ("the library's sidecars may not include its root",
     {"src/library/sidecar/sidecar.h": inc("library/library.h"), "src/library/library.h": ""},
     1, [["src/library/sidecar/sidecar.h:1:", "library/sidecar (sub-layer 1)",
          "library root (sub-layer 2)"]]),
    ("library sub-folders including lower ones and the root pass",
     {"src/library/manager/manager.h": inc("library/library.h", "library/model/item.h"),
      "src/library/library.h": inc("library/sidecar/sidecar.h", "library/model/item.h"),
      "src/library/catalogue/tags.cc": inc("library/library.h", "library/catalogue/tags.h"),
      "src/library/catalogue/tags.h": "",
      "src/library/sidecar/sidecar.h": inc("library/model/item.h"),
      "src/library/model/item.h": ""},
     0, []),
    ("a test of a lower sub-folder may include any sub-folder of its package",
     {"src/library/model/item_test.cc": inc("library/model/item.h", "library/library.h",
                                            "library/manager/manager.h", "testutil/testutil.h"),
      "src/library/model/stamp_test.h": inc("library/upkeep/backup.h"),
      "src/library/model/item.h": "", "src/library/library.h": "",
      "src/library/manager/manager.h": "", "src/library/upkeep/backup.h": "",
      "src/testutil/testutil.h": ""},
     0, []),
    ("a flat library, before its split, passes",
     {"src/library/library.h": inc("library/manager.h"),
      "src/library/manager.h": inc("library/library.h"),
      "src/library/migrations/readme.txt": ""},
     0, []),
    ("a test may not include a package above its own",
     {"src/a/x_test.cc": inc("a/x.h", "b/y.h"), "src/a/x.h": "", "src/b/y.h": ""},
     1, [["src/a/x_test.cc:2:", "a (layer 1)", "b (layer 2)"]]),
    ("test helpers are for tests only",
     {"src/a/x.cc": inc("testutil/testutil.h", "a/test_util.h", "a/fixture_test.h"),
      "src/a/x_test.cc": inc("testutil/testutil.h", "a/test_util.h", "a/fixture_test.h"),
      "src/a/test_util.h": inc("testutil/testutil.h"), "src/a/fixture_test.h": "",
      "src/testutil/testutil.h": ""},
     1, [["src/a/x.cc:1:", "test helper"], ["src/a/x.cc:2:", "test helper"],
         ["src/a/x.cc:3:", "test helper"]]),
    ("a package missing from the table fails",
     {"src/zz/q.h": inc("a/x.h"), "src/a/x.h": ""},
     1, [["src/zz/q.h", "no package"]]),
    ("a library sub-folder missing from the order fails",
     {"src/library/misc/q.h": "", "src/library/testdata/fixture.h": inc("gone.h")},
     1, [["src/library/misc/q.h", "library/misc is not among the sub-folders"]]),
    ("an include beside the includer belongs to its package",
     {"bench/one_bench.cc": inc("scratch.h", "library/library.h"), "bench/scratch.h": "",
      "src/library/library.h": ""},
     0, []),
]


def run(root, *args):
    return subprocess.run([sys.executable, SCRIPT, "--root", root, *args],
                          capture_output=True, text=True, check=False)


def plant(root, files, layers=LAYERS):
    for rel, text in {"scripts/layers.txt": layers, **files}.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class PlantedTrees(unittest.TestCase):
    def test_cases(self):
        for name, files, status, lines in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, files)
                got = run(root)
                report = got.stdout.splitlines()
                self.assertEqual(got.returncode, status, got.stdout + got.stderr)
                self.assertEqual(len(report), len(lines), got.stdout)
                for want, line in zip(lines, report):
                    for piece in want:
                        self.assertIn(piece, line)

    def test_bad_tables_stop_the_check(self):
        tables = [
            "one core\n",
            "0 core\n0 core\n",
            "0 core\n1 a shared\n",
            "0 core\nsub library: model .\n",
            "0 core\n1 library\nsub library: model model\n",
        ]
        for layers in tables:
            with self.subTest(layers), tempfile.TemporaryDirectory() as root:
                plant(root, {"src/core/error.h": ""}, layers)
                got = run(root)
                self.assertEqual(got.returncode, 2, got.stdout + got.stderr)
                self.assertIn("layers.txt", got.stderr)


class RealTree(unittest.TestCase):
    def test_every_include_keeps_its_layer(self):
        got = run(ROOT)
        self.assertEqual(got.returncode, 0, got.stdout + got.stderr)
        self.assertEqual(got.stdout, "")


def load_script():
    loader = importlib.machinery.SourceFileLoader("check_includes", SCRIPT)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class MapAgrees(unittest.TestCase):
    """docs/architecture.md shows the packages and library sub-folders where
    scripts/layers.txt puts them."""

    def setUp(self):
        self.table = load_script().Table(os.path.join(HERE, "layers.txt"))
        with open(MAP, encoding="utf-8") as f:
            self.lines = f.read().splitlines()

    def rows(self, heading):
        """The first-column names of the tables in the section under heading,
        as (layer of its ### Layer heading or None, name)."""
        rows, inside, layer = [], False, None
        for line in self.lines:
            if line.startswith("## "):
                inside = line == heading
                continue
            m = re.match(r"### Layer (\d+)", line)
            if m:
                layer = int(m.group(1))
            m = re.match(r"\| `([^`]+)`", line)
            if inside and m:
                rows.append((layer, m.group(1)))
        return rows

    def test_packages_by_layer(self):
        shown = sorted(self.rows("## Packages by layer"))
        table = sorted((layer, package) for package, layer in self.table.layer.items())
        self.assertEqual(shown, table)

    def test_library_sub_folders_in_order(self):
        shown = [name.removeprefix("library/").strip("/") or "."
                 for _, name in self.rows("## The layout of src/library")]
        order = sorted(self.table.subs["library"], key=self.table.subs["library"].get)
        self.assertEqual(shown, order)


if __name__ == "__main__":
    unittest.main()
