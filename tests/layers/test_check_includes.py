#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 Zelworks
# SPDX-License-Identifier: Apache-2.0
"""scripts/check-includes on the real tree (passes) and on scratch copies, each with one fault (fails, naming it)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "scripts", "check-includes")
# What the check reads: the table and the programs' folders.
COPIED = ["HACKING.md", "text", "xwb", "fmdate", "buildinfo", "platform", "broker", "rpc", "fields", "dialogs", "app",
          "server"]

# (file, line appended, what the report must name): one per kind of arrow the check guards.
BAD_INCLUDES = [
    ("xwb/wire.cpp", '#include "text/cp1252.h"', 'xwb includes "text/cp1252.h" of text'),
    ("text/pieces.cpp", '#include "platform/modal.h"', 'text includes "platform/modal.h" of platform'),
    ("fmdate/fmdate.cpp", '#include "server/database.h"', 'fmdate includes "server/database.h" of zelregd_store'),
    ("platform/shelllink.cpp", '#include "platform/modal.h"', 'platform_core includes "platform/modal.h" of platform'),
    # Spelled from the folder itself, as the compiler first looks there.
    ("platform/connection.h", '#include "guard.h"', 'platform_core includes "guard.h" of platform'),
    ("broker/trpcbroker.cpp", '#include "broker/signondialog.h"', 'broker includes "broker/signondialog.h" of broker_ui'),
    ("broker/trpcbroker.cpp", "#include <broker/busycursor.h>", "broker includes <broker/busycursor.h> of broker_ui"),
    ("server/database.cpp", '#include "server/session.h"', 'zelregd_store includes "server/session.h" of zelregd_net'),
    ("server/session.cpp", '#include "server/main.cpp"', 'zelregd_net includes "server/main.cpp" of zelregd'),
    ("fields/postal.cpp", '#include "dialogs/workspace.h"', 'fields includes "dialogs/workspace.h" of dialogs'),
    ("dialogs/workspace.h", '#include "app/zel1.h"', 'dialogs includes "app/zel1.h" of app'),
    ("rpc/regrpc.cpp", '#include "broker/signondialog.h"', 'rpc includes "broker/signondialog.h" of broker_ui'),
    ("rpc/regrpc.cpp", '#include "tests/support/fake.h"', 'rpc includes "tests/support/fake.h", which belongs to no layer'),
]


def run(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


class CheckIncludes(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="zel-includes-")
        for name in COPIED:
            source = os.path.join(SOURCE, name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(self.scratch, name))
            else:
                shutil.copy(source, self.scratch)
        # A test-support header, which no production file may include.
        os.makedirs(os.path.join(self.scratch, "tests", "support"))
        with open(os.path.join(self.scratch, "tests", "support", "fake.h"), "w", encoding="utf-8") as f:
            f.write("#pragma once\n")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def append(self, rel, line):
        path = os.path.join(self.scratch, rel)
        with open(path, encoding="utf-8") as f:
            count = f.read().count("\n")
        with open(path, "a", encoding="utf-8") as f:
            f.write(line + "\n")
        return count + 1

    def edit(self, rel, old, new):
        path = os.path.join(self.scratch, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new, 1))

    def test_the_tree_and_its_copy_pass(self):
        for root in (SOURCE, self.scratch):
            code, out = run(root)
            self.assertEqual(code, 0, f"{root}:\n{out}")

    def test_each_bad_include_fails_at_its_line(self):
        for rel, line, named in BAD_INCLUDES:
            with self.subTest(file=rel, include=line):
                path = os.path.join(self.scratch, rel)
                shutil.copy(path, path + ".orig")
                number = self.append(rel, line)
                code, out = run(self.scratch)
                os.replace(path + ".orig", path)
                self.assertEqual(code, 1, out)
                self.assertIn(f"{rel}:{number}: {named}", out)

    def test_the_source_root_as_include_path_fails(self):
        number = self.append("rpc/CMakeLists.txt", "target_include_directories(rpc\n  PUBLIC ${PROJECT_SOURCE_DIR})")
        code, out = run(self.scratch)
        self.assertEqual(code, 1, out)
        self.assertIn(f"rpc/CMakeLists.txt:{number}: the source root as include path", out)

    def test_faults_of_the_table_fail(self):
        cases = [
            ("a cycle", "| `text` | `text/` | all | nothing |", "| `text` | `text/` | all | `app` |", "on a cycle"),
            ("a missing file", "`signondialog` `busycursor`", "`signondialog` `busycursor` `gone`",
             "no file broker/gone.*"),
            ("an unknown layer", "| `rpc` | `rpc/` | all | `broker` |", "| `rpc` | `rpc/` | all | `brokr` |",
             "has no row"),
            ("a folder without a row", "| `rpc` | `rpc/` | all | `broker` |\n", "", "rpc/ holds code but is no layer"),
        ]
        hacking = os.path.join(self.scratch, "HACKING.md")
        shutil.copy(hacking, hacking + ".orig")
        for what, old, new, named in cases:
            with self.subTest(what):
                shutil.copy(hacking + ".orig", hacking)
                self.edit("HACKING.md", old, new)
                code, out = run(self.scratch)
                self.assertEqual(code, 1, out)
                self.assertIn(named, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
