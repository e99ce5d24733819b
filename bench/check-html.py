#!/usr/bin/env python3
"""Reads tarvolex HTML-preset output files; reports entry lines whose markup is not well-formed
(an end tag that closes no open element or not the innermost one, an element left open, a link to
anything but http:, https:, ftp:, mailto: or a relative target)."""
import sys, collections
from html.parser import HTMLParser

VOID = {"br", "img", "hr"}
SAFE = ("http:", "https:", "ftp:", "mailto:")

class Line(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.faults = [], []
    def handle_starttag(self, tag, attrs):
        if tag == "a":
            href = dict(attrs).get("href") or ""
            scheme = href.split(":", 1)[0] if ":" in href.split("/", 1)[0] else None
            if scheme is not None and not href.lower().startswith(SAFE) and not href.startswith("bword:"):
                self.faults.append("unsafe-href")
        if tag not in VOID:
            self.stack.append(tag)
    def handle_endtag(self, tag):
        if self.stack and self.stack[-1] == tag:
            self.stack.pop()
        elif tag in self.stack:
            self.faults.append("misnested </%s>" % tag)
            while self.stack.pop() != tag:
                pass
        else:
            self.faults.append("unopened </%s>" % tag)

def check(line):
    p = Line()
    p.feed(line)
    p.close()
    faults = list(p.faults)
    faults += ["unclosed <%s>" % t for t in p.stack]
    if "<" in p.rawdata:
        faults.append("bare <")
    return faults

total = 0
for path in sys.argv[1:]:
    bad, kinds, first = 0, collections.Counter(), {}
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            faults = check(line)
            if faults:
                bad += 1
                for k in set(faults):
                    kinds[k] += 1
                    first.setdefault(k, number)
    total += bad
    print("%s: %d lines not well-formed %s" % (path, bad, dict(kinds.most_common())))
    for k, n in first.items():
        print("   first %s at line %d" % (k, n))
print("total", total)
