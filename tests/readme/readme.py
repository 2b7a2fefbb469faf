#!/usr/bin/python3
"""Runs the fenced code blocks of a Markdown file (README.md) in order, as a
reader pastes them, in a copy of the source tree with a temporary HOME.

Conventions: an HTML comment on the line directly before a fence says what
the block is (the README's source says the same in one line):

  <!-- fragment: REASON -->   not run; REASON says why (it is shown only, it
                              changes the system, it takes too long, ...).
  <!-- file: PATH -->         the block is written to PATH, relative to the
                              shell blocks' current directory; a later block
                              compiles or uses it. C, C++, Fortran and CMake
                              blocks need this marker (or fragment).
  <!-- output -->             what the preceding run block prints on
                              standard output, all of it (trailing blanks
                              ignored).
  <!-- output: excerpt -->    lines that appear, contiguous and in order, in
                              that output.
  <!-- ci: NAME -->           not run here: .ci/run runs it by name
                              (readme.py run-ci README NAME), for blocks
                              that need root and change the system, such as
                              building and installing the Debian packages.

Blocks without a marker: sh, bash and shell blocks run with bash -euo
pipefail, one after the other, each starting in the directory and with the
exported variables the previous one ended with (so `cd` and `export` carry
over as in one terminal); a block fails when a command fails outside an &&
or || list, or when its last command (list) fails; `apt-get update` is a no-op and `apt-get install`
checks that the packages named are installed, so that the README's package
lists stay complete without a network. python blocks run, each on its own,
with the interpreter the README installs the package into, ~/venv/bin/python
(/usr/bin/python3 until that exists). Any other unmarked block is an error:
every block is run or says why not.

A small extractor of our own: no Debian package runs Markdown blocks, and
these conventions (files for compiled languages, output comparison, the
shell state, the apt-get check) take a page.

  readme.py check README [--source DIR]   run every block; exit 1 on failure
  readme.py list README                   how each block is handled
  readme.py ci README NAME                print the block marked ci: NAME
  readme.py run-ci README NAME            run it (bash, the current directory)
"""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!--\s*(fragment|file|output|ci)\s*(?::\s*(.*?))?\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(```+|~~~+)\s*([\w+-]*)")
SHELL = {"sh", "bash", "shell"}
PYTHON = {"python", "py", "python3"}
TIMEOUT = 1800


class Block:
    def __init__(self, line, lang, text, kind, arg):
        self.line, self.lang, self.text, self.kind, self.arg = line, lang, text, kind, arg

    def describe(self):
        what = self.kind or ("run with bash" if self.lang in SHELL else
                             "run with python" if self.lang in PYTHON else "UNMARKED")
        return f"line {self.line}: ```{self.lang} -> {what}{': ' + self.arg if self.arg else ''}"


def parse(path):
    """The fenced blocks of the file, each with the marker before it."""
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, lang, start = m.group(2), m.group(3).lower(), i
        j = i + 1
        while j < len(lines) and not lines[j].strip().startswith(fence):
            j += 1
        if j == len(lines):
            raise SystemExit(f"{path}:{start + 1}: unclosed fence")
        kind = arg = None
        k = start - 1
        if k >= 0:
            mm = MARKER.match(lines[k].strip())
            if mm:
                kind, arg = mm.group(1), mm.group(2)
        indent = len(m.group(1))
        text = "\n".join(l[indent:] if l[:indent].isspace() else l for l in lines[start + 1:j])
        blocks.append(Block(start + 1, lang, text + "\n", kind, arg))
        i = j + 1
    return blocks


def tree_copy(source, dest):
    """A copy of the source tree as a clean clone has it: git's files when it
    is a work tree (tracked and untracked, not ignored), else all but build
    directories."""
    try:
        names = subprocess.run(["git", "-C", source, "ls-files", "-co", "--exclude-standard", "-z"],
                               check=True, capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        shutil.copytree(source, dest, ignore=shutil.ignore_patterns("build*", "obj-*", ".git"))
        return
    for name in filter(None, names):
        src = os.path.join(source, name)
        if not os.path.lexists(src):
            continue
        os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
        shutil.copy2(src, os.path.join(dest, name), follow_symlinks=False)


APT_GET = r"""#!/bin/bash
# apt-get for the README's blocks: nothing is downloaded; install checks that
# every package named is installed.
case "$1" in
  update) exit 0 ;;
  install)
    shift
    missing=()
    for p in "$@"; do
      case $p in -*) continue ;; esac
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
      echo "apt-get (README check): not installed here: ${missing[*]}" >&2
      exit 1
    fi
    exit 0 ;;
  *) echo "apt-get (README check): $1 is not handled" >&2; exit 1 ;;
esac
"""


class Runner:
    def __init__(self, work, source_copy):
        self.work = work
        self.home = os.path.join(work, "home")
        self.state = os.path.join(work, "state")
        self.bin = os.path.join(work, "bin")
        for d in (self.home, self.state, self.bin):
            os.makedirs(d, exist_ok=True)
        shim = os.path.join(self.bin, "apt-get")
        with open(shim, "w") as f:
            f.write(APT_GET)
        os.chmod(shim, os.stat(shim).st_mode | stat.S_IEXEC)
        self.cwd_file = os.path.join(self.state, "cwd")
        self.env_file = os.path.join(self.state, "env")
        with open(self.cwd_file, "w") as f:
            f.write(source_copy)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PKG_CONFIG", "CMAKE_", "PYTHON", "VIRTUAL_ENV", "LD_LIBRARY_PATH"))}
        env["HOME"] = self.home
        env["PATH"] = self.bin + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        self.env = env
        with open(self.env_file, "w") as f:
            f.write("")
        self.last_output = None

    def cwd(self):
        return open(self.cwd_file).read().strip()

    def shell(self, block):
        script = os.path.join(self.state, "block.sh")
        with open(script, "w") as f:
            f.write("set -euo pipefail\n")
            f.write(f'cd "$(cat {self.cwd_file!r})"\n')
            f.write(f"source {self.env_file!r}\n")
            f.write(block.text)
            # set -e does not stop at a failure inside an && list unless it
            # is the list's last command: the block's status is then its
            # last command's, kept here.
            f.write("__readme_status=$?\n")
            f.write(f"pwd >{self.cwd_file!r}\n")
            f.write(f"export -p | grep -vE '^declare -x (PWD|OLDPWD|SHLVL|_|__readme_status)=' >{self.env_file!r}\n")
            f.write("exit $__readme_status\n")
        return subprocess.run(["bash", script], env=self.env, stdout=subprocess.PIPE, timeout=TIMEOUT)

    def python(self, block):
        venv = os.path.join(self.home, "venv", "bin", "python")
        interpreter = venv if os.path.exists(venv) else "/usr/bin/python3"
        script = os.path.join(self.state, "block.py")
        with open(script, "w") as f:
            f.write(block.text)
        return subprocess.run([interpreter, script], cwd=self.cwd(), env=self.env, stdout=subprocess.PIPE,
                              timeout=TIMEOUT)

    def run(self, block):
        if block.lang in SHELL:
            r = self.shell(block)
        else:
            r = self.python(block)
        out = r.stdout.decode(errors="replace")
        sys.stdout.write(out)
        sys.stdout.flush()
        if r.returncode != 0:
            return f"exit status {r.returncode}"
        self.last_output = out
        return None

    def write_file(self, block):
        name = block.arg
        path = os.path.join(self.home, name[2:]) if name.startswith("~/") else os.path.join(self.cwd(), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(block.text)

    def compare(self, block):
        if self.last_output is None:
            return "no run block before this output"
        got = [l.rstrip() for l in self.last_output.rstrip("\n").split("\n")]
        want = [l.rstrip() for l in block.text.rstrip("\n").split("\n")]
        if block.arg in (None, ""):
            if got != want:
                return "output differs:\n" + diff(want, got)
            return None
        if block.arg != "excerpt":
            return f"unknown output marker '{block.arg}'"
        for i in range(len(got) - len(want) + 1):
            if got[i:i + len(want)] == want:
                return None
        return "excerpt not found in the output:\n" + diff(want, got)


def diff(want, got):
    import difflib
    return "\n".join(difflib.unified_diff(want, got, "README", "printed", lineterm=""))


def check(readme, source):
    blocks = parse(readme)
    unmarked = [b for b in blocks if b.kind is None and b.lang not in SHELL | PYTHON]
    for b in blocks:
        if b.kind == "file" and not b.arg:
            unmarked.append(b)
    if unmarked:
        for b in unmarked:
            print(f"{readme}:{b.line}: a ```{b.lang} block is neither run nor marked "
                  "(<!-- fragment: REASON -->, <!-- file: PATH -->, <!-- output -->, <!-- ci: NAME -->)")
        return 1
    work = tempfile.mkdtemp(prefix="readme-")
    try:
        copy = os.path.join(work, "src")
        tree_copy(source, copy)
        runner = Runner(work, copy)
        ran = 0
        for b in blocks:
            print(f"== {b.describe()}", flush=True)
            if b.kind in ("fragment", "ci"):
                continue
            if b.kind == "file":
                runner.write_file(b)
                continue
            if b.kind == "output":
                error = runner.compare(b)
            else:
                error = runner.run(b)
                ran += 1
            if error:
                print(f"{readme}:{b.line}: {error}")
                return 1
        print(f"README blocks: {ran} run, {len(blocks)} in all, every one as its marker says")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="command", required=True)
    c = sub.add_parser("check")
    c.add_argument("readme")
    c.add_argument("--source", help="the source tree to copy (default: the README's directory)")
    sub.add_parser("list").add_argument("readme")
    for name in ("ci", "run-ci"):
        ci = sub.add_parser(name)
        ci.add_argument("readme")
        ci.add_argument("name")
    args = ap.parse_args()
    if args.command == "check":
        return check(args.readme, args.source or os.path.dirname(os.path.abspath(args.readme)))
    if args.command == "list":
        for b in parse(args.readme):
            print(b.describe())
        return 0
    found = [b for b in parse(args.readme) if b.kind == "ci" and b.arg == args.name]
    if len(found) != 1:
        print(f"{len(found)} blocks marked ci: {args.name}", file=sys.stderr)
        return 1
    if args.command == "ci":
        sys.stdout.write(found[0].text)
        return 0
    # run-ci: in the current directory, with the real apt-get and HOME.
    script = "set -euo pipefail\n" + found[0].text + "__readme_status=$?\nexit $__readme_status\n"
    return subprocess.run(["bash", "-c", script]).returncode


if __name__ == "__main__":
    sys.exit(main())
