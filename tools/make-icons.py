#!/usr/bin/env python3
"""Builds resources/icons/*.svg, the program's 66 single-colour icons.

Most come from Bootstrap Icons (MIT, Debian package "bootstrap-icons"); the mapping below says which
file serves which of our names. A few are composed from two of them (a plus badge) and two are our
own drawings. Every icon is rewritten to a 24 x 24 picture with a little padding around the 16-unit
artwork, so they sit like 24-pixel icons. Only the coverage matters: the program tints at run time.

Run by hand when the mapping changes: tools/make-icons.py [bootstrap-svg-dir] [out-dir]
"""
import os
import re
import sys

SRC = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/bootstrap-icons/svg"
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "resources", "icons")

MAP = {
    "alarm": "alarm", "apps": "grid-3x3-gap-fill", "archive": "archive", "attach": "paperclip",
    "back": "arrow-left", "block": "slash-circle", "channel": "megaphone", "check": "check-lg",
    "checks": "check2-all", "circle": "circle", "clip": "paperclip", "clock": "clock", "close": "x-lg",
    "command": "slash-square", "copy": "files", "delete": "trash3", "down": "chevron-down",
    "download": "download", "edit": "pencil", "eraser": "eraser", "file": "file-earmark",
    "folder-add": "folder-plus", "gift": "gift", "group": "people",
    "hidden": "eye-slash", "home": "house", "info": "info-circle", "keyboard": "keyboard",
    "link": "link-45deg", "lock": "lock", "logout": "box-arrow-right", "menu": "list", "mic": "mic",
    "moon": "moon", "music": "music-note-beamed", "mute": "bell-slash", "open": "box-arrow-up-right",
    "person": "person", "phone": "telephone", "photo": "image", "pin": "pin-angle", "plus": "plus-lg",
    "poll": "bar-chart-line", "premium": "gem", "react": "heart", "read": "envelope-open",
    "reply": "reply", "ring": "bullseye", "search": "search", "send": "send-fill", "settings": "gear",
    "shield": "shield", "shield-check": "shield-check", "smile": "emoji-smile", "sun": "sun",
    "transcribe": "chat-square-text", "translate": "translate", "unarchive": "box-arrow-up",
    "unmute": "bell", "video": "camera-video", "volume": "volume-up",
}

# Mirrored left to right: forwarding is the reply arrow turned the other way.
MIRRORED = {"forward": "reply"}

# Base icon shrunk into the lower left, a plus badge in the upper right.
WITH_PLUS = {"add-photo": "camera", "add-react": "emoji-smile"}

PLUS = ('<path d="M13.25 0.5a.75.75 0 0 1 .75.75V2.5h1.25a.75.75 0 0 1 0 1.5H14v1.25a.75.75 0 0 1-1.5 0V4'
        'h-1.25a.75.75 0 0 1 0-1.5h1.25V1.25a.75.75 0 0 1 .75-.75z"/>')

# Drawn here: nothing in the set says "birthday" or "stories".
OWN = {
    # A two-tier cake with one candle.
    "cake": (
        '<path d="M7.25 1.2c.35.55.75 1.05.75 1.6a.75.75 0 0 1-1.5 0c0-.55.4-1.05.75-1.6z"/>'
        '<rect x="6.9" y="4" width=".7" height="3" rx=".3"/>'
        '<path d="M3.5 7h9A1.5 1.5 0 0 1 14 8.5V10a2 2 0 0 1-1.6-.4 2 2 0 0 1-2.4 0 2 2 0 0 1-2.4 0 '
        '2 2 0 0 1-2.4 0A2 2 0 0 1 2 10V8.5A1.5 1.5 0 0 1 3.5 7zm-1 4.2a3 3 0 0 0 2.4-.2 3 3 0 0 0 '
        '2.4 0 3 3 0 0 0 2.4 0 3 3 0 0 0 2.4 0 3 3 0 0 0 2.4.2V14h1a.5.5 0 0 1 0 1H1a.5.5 0 0 1 0-1h1z"/>'),
}


def arcs():
    import math
    out = []
    for i in range(8):
        a0 = math.radians(i * 45 + 6)
        a1 = math.radians(i * 45 + 39)
        x0, y0 = 8 + 6.5 * math.cos(a0), 8 + 6.5 * math.sin(a0)
        x1, y1 = 8 + 6.5 * math.cos(a1), 8 + 6.5 * math.sin(a1)
        out.append('<path d="M%.3f %.3fA6.5 6.5 0 0 1 %.3f %.3f" fill="none" stroke="black" '
                   'stroke-width="1.4" stroke-linecap="round"/>' % (x0, y0, x1, y1))
    out.append('<circle cx="8" cy="8" r="3.2"/>')
    return "".join(out)


# A ring broken into eight arcs around a dot, the usual picture of a story in several parts.
OWN["stories"] = arcs()


def body(name):
    with open(os.path.join(SRC, name + ".svg"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"<svg[^>]*>(.*)</svg>", text, re.S)
    return re.sub(r"\s+", " ", m.group(1)).strip()


def wrap(inner):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="-1 -1 18 18">'
            + inner + "</svg>\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    icons = {}
    for ours, theirs in MAP.items():
        icons[ours] = body(theirs)
    for ours, theirs in WITH_PLUS.items():
        icons[ours] = '<g transform="translate(0 3) scale(0.8)">' + body(theirs) + "</g>" + PLUS
    for ours, theirs in MIRRORED.items():
        icons[ours] = '<g transform="translate(16 0) scale(-1 1)">' + body(theirs) + "</g>"
    icons.update(OWN)
    for name, inner in sorted(icons.items()):
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(wrap(inner))
    print(len(icons), "icons written to", OUT)


if __name__ == "__main__":
    main()
