#!/usr/bin/env python3
"""The export read back by outside readers.

Runs export_samples (the goldens and a highlighted source file of the library, exported as RTF and
HTML), then:
  - converts every RTF with the office suite in headless mode to plain text and compares it with
    the editor's text, and to HTML, where the bold, italic and colour of the chosen runs must be
    found where the export put them;
  - parses every HTML with html5lib: the text it reads must be the editor's text, and no element,
    attribute or link scheme outside the exporter's own may appear (nothing comes from the text).
Exits 77 (skipped) only when the office suite or html5lib is not installed.

Usage: readers_check.py <export_samples> <repository root>
"""
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# What the exporter writes itself; anything else in a parsed tree came from the document.
ALLOWED = {
    "html": set(), "head": set(), "title": set(), "body": {"bgcolor", "text"},
    "basefont": {"face", "style"}, "div": {"align"}, "font": {"face", "style"},
    "b": set(), "i": set(), "u": set(), "s": set(), "a": {"href"}, "br": set(),
}
SCHEMES = ("http://", "https://", "mailto:", "ftp://", "news:", "nntp://")


def fail(failures, message):
    failures.append(message)
    print("FAIL: " + message)


def read(path, encoding="utf-8"):
    with open(path, "rb") as f:
        return f.read().decode(encoding)


def html_text(body):
    """The text an HTML body reads as: line breaks for BR, the source's own line ends dropped."""
    out = []

    def walk(node):
        if node.tag == "br":
            out.append("\n")
        elif node.text:
            out.append(node.text.replace("\r", "").replace("\n", ""))
        for child in node:
            walk(child)
            if child.tail:
                out.append(child.tail.replace("\r", "").replace("\n", ""))

    walk(body)
    return "".join(out)


def check_html(html5lib, name, path, expected, failures):
    parser = html5lib.HTMLParser(namespaceHTMLElements=False)
    with open(path, "rb") as f:
        tree = parser.parse(f, transport_encoding="utf-8")
    for element in tree.iter():
        tag = element.tag
        if tag not in ALLOWED:
            fail(failures, f"{name}.html: element <{tag}> that the exporter does not write")
            continue
        for attribute, value in element.attrib.items():
            if attribute not in ALLOWED[tag]:
                fail(failures, f"{name}.html: attribute {attribute} on <{tag}>")
            if tag == "a" and attribute == "href" and not value.lower().startswith(SCHEMES):
                fail(failures, f"{name}.html: link to {value!r}")
    errors = [e for e in parser.errors if e[1] not in ("expected-doctype-but-got-start-tag", "unknown-doctype")]
    if errors:
        fail(failures, f"{name}.html: parse errors {errors[:5]}")
    body = tree.find("body")
    got = html_text(body) if body is not None else ""
    if got != expected:
        fail(failures, f"{name}.html reads as {got[:400]!r}, expected {expected[:400]!r}")


def office_text(text):
    """Plain text from the office suite: without its byte-order mark, the six-per-em spaces it sets
    between runs of spaces, and the last line end."""
    text = text.lstrip("\ufeff").replace("\u2006", "")
    return text[:-1] if text.endswith("\n") else text


def check_office_text(name, got, expected, failures):
    # Form feeds become page breaks; one at the very start needs an empty paragraph before it.
    starts_with_page = expected.startswith("\f")
    expected = expected.replace("\f", "")
    got = office_text(got)
    if starts_with_page and got.startswith("\n"):
        got = got[1:]
    if got != expected:
        for i, (a, b) in enumerate(zip(got, expected)):
            if a != b:
                break
        else:
            i = min(len(got), len(expected))
        fail(failures, f"{name}.rtf reads as text differing at {i}: {got[max(0, i - 40):i + 40]!r} "
                       f"vs {expected[max(0, i - 40):i + 40]!r}")


def formatted_chars(body):
    """(character, bold, italic, colour) for the text of an office HTML body, paragraphs joined by
    LF, the source's line ends read as spaces."""
    chars = []

    def walk(node, bold, italic, colour):
        tag = node.tag
        bold = bold or tag in ("b", "strong")
        italic = italic or tag in ("i", "em")
        if tag == "font" and node.get("color"):
            colour = node.get("color").lower()
        style = (node.get("style") or "").replace(" ", "").lower()
        if "font-weight:bold" in style:
            bold = True
        if "font-style:italic" in style:
            italic = True

        def add(text):
            for c in text.replace("\r", "").replace("\n", " ").replace("\u2006", ""):
                chars.append((" " if c == "\u00a0" else c, bold, italic, colour))

        if tag in ("p", "h1", "h2", "h3", "h4", "h5", "h6", "pre") and chars:
            chars.append(("\n", False, False, None))
        if node.text:
            add(node.text)
        for child in node:
            walk(child, bold, italic, colour)
            if child.tail:
                add(child.tail)

    walk(body, False, False, None)
    return chars


def check_runs(html5lib, name, path, runs, failures):
    with open(path, "rb") as f:
        tree = html5lib.parse(f, namespaceHTMLElements=False)
    chars = formatted_chars(tree.find("body"))
    text = "".join(c[0] for c in chars)
    for line in runs:
        occurrence, bold, italic, colour, run = line.split("\t", 4)
        run = run.replace("\u00a0", " ")
        at = -1
        for _ in range(int(occurrence) + 1):
            at = text.find(run, at + 1)
            if at < 0:
                break
        if at < 0:
            fail(failures, f"{name}: run {run!r} not found in the office suite's HTML")
            continue
        for c, b, i, col in chars[at:at + len(run)]:
            if c == " ":
                continue
            if b != (bold == "1") or i != (italic == "1") or (colour != "-" and col != colour):
                fail(failures, f"{name}: run {run!r} reads bold={b} italic={i} colour={col}, "
                               f"exported bold={bold} italic={italic} colour={colour}")
                break


def soffice(program, profile, target, out, files):
    command = [program, f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
               "--convert-to", target, "--outdir", out] + files
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    samples_tool, root = sys.argv[1], sys.argv[2]
    office = shutil.which("soffice") or shutil.which("libreoffice")
    try:
        import html5lib
    except ImportError:
        html5lib = None
    if office is None or html5lib is None:
        missing = [n for n, v in (("soffice (libreoffice-writer-nogui)", office),
                                  ("html5lib (python3-html5lib)", html5lib)) if v is None]
        print("SKIPPED: not installed: " + ", ".join(missing) + " (scripts/setup.sh installs them)")
        return SKIP

    failures = []
    with tempfile.TemporaryDirectory(prefix="velin_readers_") as work:
        samples = os.path.join(work, "samples")
        subprocess.run([samples_tool, samples, root], check=True)
        names = sorted(f[:-4] for f in os.listdir(samples) if f.endswith(".rtf"))
        if not names:
            fail(failures, "export_samples wrote nothing")

        for name in names:
            check_html(html5lib, name, os.path.join(samples, name + ".html"),
                       read(os.path.join(samples, name + ".htmltxt")), failures)

        profile = os.path.join(work, "profile")
        rtfs = [os.path.join(samples, n + ".rtf") for n in names]
        soffice(office, profile, "txt:Text", os.path.join(work, "txt"), rtfs)
        with_runs = [n for n in names if read(os.path.join(samples, n + ".runs")).strip()]
        soffice(office, profile, "html:HTML (StarWriter)", os.path.join(work, "office_html"),
                [os.path.join(samples, n + ".rtf") for n in with_runs])

        for name in names:
            converted = os.path.join(work, "txt", name + ".txt")
            if not os.path.exists(converted):
                fail(failures, f"{name}.rtf: the office suite did not convert it")
                continue
            check_office_text(name, read(converted), read(os.path.join(samples, name + ".txt")), failures)
        checked_runs = 0
        for name in with_runs:
            converted = os.path.join(work, "office_html", name + ".html")
            if not os.path.exists(converted):
                fail(failures, f"{name}.rtf: the office suite did not convert it to HTML")
                continue
            runs = read(os.path.join(samples, name + ".runs")).splitlines()
            checked_runs += len(runs)
            check_runs(html5lib, name, converted, runs, failures)

    print(f"{len(names)} samples: RTF read as text, {checked_runs} runs found in the office suite's HTML, "
          f"HTML parsed; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
