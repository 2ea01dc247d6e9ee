"""Runs every program in README.md and docs/*.md and compares what it
prints with the text.

A fenced code block whose info string is python, c, fortran or js is a
complete program; the fenced block right after it, when its info string
is "output", is what the program prints. Each program runs in a fresh
folder of its own (so files it writes go nowhere else), against the
libraries of the build tree: python with QUENLITE_LIBRARY and
QUENLITE_BATCH_LIBRARY set and the package of this checkout on its path,
c compiled with the public headers and linked with both libraries,
fortran compiled with the module, js run with node beside the
WebAssembly build when there is one. A console block is a terminal
session: each line "$ COMMAND" runs in a shell (with `quenlite` the
package's command line) and the lines after it, up to the next "$ ", are
what it prints on standard output and standard error. sh blocks and
blocks of any other kind are not run.

Outputs are compared line by line, trailing spaces and trailing empty
lines ignored; a line "..." in the expected text stands for any number of
lines. A language whose tool or build is missing is reported as skipped
with its reason, block by block; --require LANG makes that a failure.

  doc_examples.py --source DIR --lib LIB.so --batch BATCH.so [--wasm DIR] [--require python,c,fortran] [FILE ...]
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
from typing import Dict, List, Optional, Tuple

LANGUAGES = {"python": "python", "c": "c", "fortran": "fortran", "js": "js", "javascript": "js", "console": "console"}
FENCE = re.compile(r"^(?P<indent> {0,3})(?P<fence>`{3,}|~{3,})(?P<info>[^`]*)$")
TIMEOUT = 300


class Block:
    def __init__(self, path: str, line: int, language: str, text: str) -> None:
        self.path, self.line, self.language, self.text = path, line, language, text
        self.expected: Optional[str] = None

    def where(self) -> str:
        return f"{os.path.relpath(self.path)}:{self.line}"


def blocks_of(path: str) -> List[Block]:
    """The fenced blocks of a Markdown file: every program, with the
    output block that follows it."""
    fenced: List[Tuple[int, str, str]] = []
    lines = open(path, encoding="utf-8").read().splitlines()
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        fence, info, start = match["fence"], match["info"].strip(), i + 1
        body: List[str] = []
        i += 1
        while i < len(lines) and not (lines[i].strip().startswith(fence) and lines[i].strip() == fence[0] * len(lines[i].strip())):
            body.append(lines[i])
            i += 1
        fenced.append((start, info.split()[0].lower() if info else "", "\n".join(body) + "\n"))
        i += 1
    programs: List[Block] = []
    for k, (line, info, text) in enumerate(fenced):
        if info in LANGUAGES:
            block = Block(path, line, LANGUAGES[info], text)
            if k + 1 < len(fenced) and fenced[k + 1][1] == "output":
                block.expected = fenced[k + 1][2]
            programs.append(block)
    return programs


def matches(expected: str, got: str) -> bool:
    """Line by line; a line "..." matches any run of lines."""
    want = [l.rstrip() for l in expected.rstrip("\n").split("\n")]
    have = [l.rstrip() for l in got.rstrip("\n").split("\n")] if got.strip() else []
    while want and want[-1] == "":
        want.pop()

    def match(w: int, h: int) -> bool:
        if w == len(want):
            return h == len(have)
        if want[w] == "...":
            return any(match(w + 1, k) for k in range(h, len(have) + 1))
        return h < len(have) and want[w] == have[h] and match(w + 1, h + 1)
    return match(0, 0)


class Runner:
    def __init__(self, args: argparse.Namespace) -> None:
        self.args = args
        self.lib_dirs = sorted({os.path.dirname(os.path.abspath(p)) for p in (args.lib, args.batch)})
        env = dict(os.environ, QUENLITE_LIBRARY=os.path.abspath(args.lib),
                   QUENLITE_BATCH_LIBRARY=os.path.abspath(args.batch),
                   PYTHONPATH=os.path.join(args.source, "python"),
                   LD_LIBRARY_PATH=os.pathsep.join(self.lib_dirs + [os.environ.get("LD_LIBRARY_PATH", "")]),
                   MPLBACKEND="Agg")
        env.pop("QUENLITE_PATH", None)
        self.env = env

    def missing(self, language: str) -> Optional[str]:
        """Why a language cannot run here, or None."""
        if language in ("python", "console"):
            probe = subprocess.run([self.args.python, "-c", "import numpy"], capture_output=True)
            return None if probe.returncode == 0 else f"{self.args.python} has no numpy"
        if language == "c":
            return None if shutil.which(self.args.cc) else f"no C compiler {self.args.cc}"
        if language == "fortran":
            return None if shutil.which(self.args.fc) else f"no Fortran compiler {self.args.fc}"
        if language == "js":
            if not shutil.which("node"):
                return "no node"
            if not self.args.wasm or not os.path.isdir(self.args.wasm):
                return "the WebAssembly module is not built"
            return None
        return f"unknown language {language}"

    def console(self, block: Block, folder: str) -> Tuple[int, str, str]:
        """Runs each "$ " command of a terminal session; the output is the
        session as it would read, commands included, and the status that
        of the last command."""
        shim = os.path.join(folder, "bin")
        os.makedirs(shim)
        with open(os.path.join(shim, "quenlite"), "w") as f:
            f.write(f'#!/bin/sh\nexec "{self.args.python}" -m quenlite "$@"\n')
        os.chmod(os.path.join(shim, "quenlite"), 0o755)
        env = dict(self.env, PATH=shim + os.pathsep + self.env.get("PATH", ""))
        transcript: List[str] = []
        status = 0
        for line in block.text.splitlines():
            if not line.startswith("$ "):
                continue
            transcript.append(line)
            try:
                # Standard error into the same pipe, so that the two
                # streams interleave as on a terminal.
                done = subprocess.run(line[2:], shell=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      text=True, cwd=folder, env=env, timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                return 1, "", f"{line} did not finish within {TIMEOUT} s"
            transcript += done.stdout.rstrip("\n").split("\n") if done.stdout else []
            status = done.returncode
        return 0, "\n".join(transcript) + "\n", f"last status {status}"

    def run(self, block: Block, folder: str) -> Tuple[int, str, str]:
        """(status, standard output, what went wrong) of one program."""
        lang = block.language
        if lang == "console":
            return self.console(block, folder)
        if lang == "python":
            program = os.path.join(folder, "example.py")
            open(program, "w").write(block.text)
            return self.execute([self.args.python, program], folder)
        if lang == "js":
            program = os.path.join(folder, "example.mjs")
            open(program, "w").write(block.text)
            env = dict(self.env, QUENLITE_WASM_DIR=os.path.abspath(self.args.wasm))
            return self.execute(["node", program], folder, env)
        include = os.path.join(self.args.source, "include")
        links = [f"-L{d}" for d in self.lib_dirs] + [f"-Wl,-rpath,{d}" for d in self.lib_dirs]
        if lang == "c":
            source = os.path.join(folder, "example.c")
            open(source, "w").write(block.text)
            build = [self.args.cc, "-std=c99", "-Wall", "-Wextra", "-Werror", f"-I{include}", source,
                     "-o", os.path.join(folder, "example"), *links, "-lquenlite_batch", "-lquenlite", "-ldl", "-lm"]
        else:
            source = os.path.join(folder, "example.f90")
            open(source, "w").write(block.text)
            module = os.path.join(self.args.source, "fortran", "quenlite.f90")
            build = [self.args.fc, "-std=f2018", "-Wall", f"-J{folder}", module, source, "-o",
                     os.path.join(folder, "example"), *links, "-lquenlite_batch", "-lquenlite"]
        compiled = subprocess.run(build, capture_output=True, text=True, cwd=folder, env=self.env)
        if compiled.returncode != 0:
            return compiled.returncode, "", "does not compile:\n" + compiled.stdout + compiled.stderr
        return self.execute([os.path.join(folder, "example")], folder)

    def execute(self, command: List[str], folder: str, env: Optional[Dict[str, str]] = None) -> Tuple[int, str, str]:
        try:
            done = subprocess.run(command, capture_output=True, text=True, cwd=folder, env=env or self.env,
                                  timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return 1, "", f"did not finish within {TIMEOUT} s"
        return done.returncode, done.stdout, done.stderr


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--source", required=True, help="the checkout (README.md, docs/, include/, python/)")
    p.add_argument("--lib", required=True, help="libquenlite.so of the build")
    p.add_argument("--batch", required=True, help="libquenlite_batch.so of the build")
    p.add_argument("--wasm", default=os.environ.get("QUENLITE_WASM_DIR"),
                   help="folder of the WebAssembly build, for js blocks (default $QUENLITE_WASM_DIR)")
    p.add_argument("--python", default=sys.executable)
    p.add_argument("--cc", default="cc")
    p.add_argument("--fc", default="gfortran")
    p.add_argument("--require", default="", help="comma-separated languages that must not be skipped")
    p.add_argument("files", nargs="*", help="Markdown files (default README.md and docs/*.md)")
    args = p.parse_args()
    args.source = os.path.abspath(args.source)
    files = args.files or [os.path.join(args.source, "README.md")] + sorted(
        glob.glob(os.path.join(args.source, "docs", "*.md")))
    runner = Runner(args)
    required = {LANGUAGES.get(l.strip(), l.strip()) for l in args.require.split(",") if l.strip()}
    reasons: Dict[str, Optional[str]] = {}
    passed = failed = skipped = 0
    for path in files:
        for block in blocks_of(path):
            lang = block.language
            if lang not in reasons:
                reasons[lang] = runner.missing(lang)
            if reasons[lang] is not None:
                if lang in required:
                    print(f"FAIL {block.where()} ({lang}): cannot run: {reasons[lang]}")
                    failed += 1
                else:
                    print(f"skip {block.where()} ({lang}): {reasons[lang]}")
                    skipped += 1
                continue
            with tempfile.TemporaryDirectory(prefix="quenlite-doc-") as folder:
                status, out, err = runner.run(block, folder)
            if status != 0:
                print(f"FAIL {block.where()} ({lang}): exit status {status}\n{err.rstrip()}\n{out.rstrip()}")
                failed += 1
            elif block.language == "console" and not matches(block.text, out):
                print(f"FAIL {block.where()} (console): the session differs from the text.\n--- the text says\n"
                      f"{block.text.rstrip()}\n--- the commands printed\n{out.rstrip()}")
                failed += 1
            elif block.expected is not None and not matches(block.expected, out):
                print(f"FAIL {block.where()} ({lang}): the output differs from the text.\n--- the text says\n"
                      f"{block.expected.rstrip()}\n--- the program printed\n{out.rstrip()}")
                failed += 1
            else:
                print(f"ok   {block.where()} ({lang})")
                passed += 1
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
