#!/usr/bin/env python3
"""Writes the seed corpus: records of (operation, length, payload) as vt_fuzz_harness.cpp reads
them. The hostile reproducers come first; the rest give the fuzzer every feature to start from."""
import os

FEED, RESIZE, SCROLL, CLEAR, RENDER, KEY, CHAR, MOUSE, PASTE = 0, 4, 5, 6, 7, 8, 9, 10, 11


def rec(op, payload=b""):
    out = b""
    if op == FEED:
        # Long feeds are split into records of at most 255 bytes.
        for i in range(0, max(len(payload), 1), 255):
            chunk = payload[i:i + 255]
            out += bytes([op, len(chunk)]) + chunk
        return out
    return bytes([op, len(payload)]) + payload


def feed(s):
    return rec(FEED, s.encode("utf-8", "surrogateescape") if isinstance(s, str) else s)


def resize(cols, rows):
    return rec(RESIZE, bytes([(cols - 1) % 256, rows - 1, (cols - 1) // 256]))


render = rec(RENDER)

SEEDS = {
    "repro-many-params": feed("\x1b[" + "1;" * 20 + "1mX") + render,
    "repro-bare-separators": feed("\x1b[;;;;;;;;;;;;;;;;mX") + render,
    "repro-colons-vpa": feed("\x1b[:::::::::::::::::dX") + render,
    "repro-rep-first": feed("\x1b[b") + render,
    "repro-rep-after-mark": feed("\u0301\x1b[b") + render,
    "repro-region-shrink": resize(80, 24) + feed("\x1b[20;24r") + resize(80, 10) + feed("\x1b[2S") + render,
    "repro-saved-cursor-shrink": resize(80, 24) + feed("\x1b[20;1H\x1b7") + resize(80, 10)
    + feed("\x1b[4h\x1b8X") + render,
    "repro-empty-feed": rec(FEED, b"") + render,
    "repro-title-split": feed("\x1b]2;hel") + feed("lo\x1b") + feed("\\") + render,
    "repro-rep-flood": feed("x" + "\x1b[65535b" * 60) + feed("\x1b[H\x1b[65535b\u4e2d\x1b[65535b") + render,
    "repro-utf8-c1": feed(b"\xc2\x9b31mX\xc2\x9d2;t\x07\xc2\x90$qm\x1b\\\xc2\x84\xc2\x85\x1b]2;a\xc2\x9cb\x07") + render,
    "repro-wide-margins": feed(("ab\u4e2dcdef\u4e2dgh\r\n" * 4) + "\x1b[?69h\x1b[4;9s\x1b[2;4H\x1b[S\x1b[T\x1b[L\x1b[M"
                               "\x1b[2;9H\u4e00\x1b[3;4H\x1b[@\x1b[P\x1b[4h\u4e00x\x1b[4l\x1b[4;4H\n\x1b[1;4H\x1bM")
    + feed("\x1b[?69l\x1b[1;3Ha\u4e2db\x1b[1;3H\x1b[P\x1b[@\x1b[4hX") + render,
    "repro-one-column": feed("\u4e2d\u6587 ok\r\n$ \u4e2d") + resize(1, 4) + render + feed("\u4e2dx\x1b[?1049h\u4e2d")
    + resize(3, 4) + resize(1, 2) + resize(10, 4) + feed("\x1b[?1049l") + render,
    "decrqss": feed("\x1b[1;4:3;9;38;2;1;2;3;48;5;200;58;5;9m\x1bP$qm\x1b\\\x1b[2;5r\x1bP$qr\x1b\\\x1b[?69h\x1b[3;9s"
                    "\x1bP$qs\x1b\\\x1b[4 q\x1bP$q q\x1b\\\x1b[1\"q\x1bP$q\"q\x1b\\\x1bP$qx\x1b\\\x1bP+q544e\x1b\\"),
    "spacing-marks": feed("\u0915\u093f \u0995\u09be \u0b95\u0bca \u0915\u093e\u0903 a\ufe0f \u2192\ufe0f \u2194\ufe0f "
                          "1\ufe0f\u20e3\x1b[1;40H\u0915\u093f\x1b[?2027l\u0915\u093f") + resize(7, 12) + render,
    "sgr-all": feed("\x1b[1;2;3;4;5;7;8;9;53m a \x1b[4:3;58:2::1:2:3m b \x1b[38;5;196;48;2;1;2;3m c \x1b[0m")
    + render,
    "unicode": feed("e\u0301t\u00e9 \u4e2d \U0001F97A \U0001F469\u200d\U0001F4BB \u2764\ufe0f \U0001F1FA\U0001F1F8")
    + feed("\x1b[?2027l\U0001F469\u200d\U0001F4BB\x1b[?2027h") + render,
    "edit-line": feed("$ caf\u00e9 \U0001F97A\x1b[4D\x1b[2@xy\x1b[3P\x1b[2X\x1b[K") + render,
    "regions-margins": feed("1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1b[L\x1b[M\x1b[?69h\x1b[3;6s\x1b[S\x1b[T"
                            "\x1b[?6h\x1b[Habc\x1b[?6l\x1b[r\x1b[?69l") + render,
    "charsets": feed("\x1b(0lqk\x1b)0\x0eq\x0f\x1b*0\x1bNq\x1b7\x1b(B\x1b8q\x1b(A#") + render,
    "screens": feed("shell\x1b[?1049h\x1b[2Jvim\x1b[?1049l\x1b[?47hx\x1b[?47l\x1b[?1047hy\x1b[?1047l") + render,
    "reports": feed("\x1b[5n\x1b[6n\x1b[?6n\x1b[c\x1b[>c\x1b[=c\x1b[?2004$p\x1b[4$p\x1b]10;?\x07"
                    "\x1b]11;?\x1b\\\x1b]4;1;?\x07\x1b]4;2;#010203\x07\x1b]104\x07\x1b[18t\x1b[14t\x1b[16t"
                    "\x1b[22t\x1b]2;x\x07\x1b[23t\x1b[>q\x05"),
    # Coloured words of every kind, line after line: rows that leave for the history as the
    # text path wrote them.
    "coloured-words-history": feed("".join(
        f"{i:05} " + "".join(f"\x1b[38;2;{i};{w * 30};{i * w % 256}m{word} " for w, word in enumerate(
            ["\u65e5\u672c\u8a9e", "\U0001F44D\U0001F3FD", "\U0001F468\u200d\U0001F469\u200d\U0001F467",
             "\U0001F1EF\U0001F1F5", "\u2764\ufe0f", "status=ok", "\u3072\u3089", "e\u0301\u0302"][i % 3:]))
        + "\x1b[0m\r\n" for i in range(30))) + render,
    "scrollback-resize": feed("".join(f"line {i} " + "x" * (i % 50) + "\r\n" for i in range(80)))
    + rec(SCROLL, bytes([20])) + render + resize(20, 5) + render + resize(120, 30) + render + rec(CLEAR) + render,
    "input": feed("\x1b[?1h\x1b[20h") + rec(KEY, bytes([5, 0])) + rec(KEY, bytes([210, 3]))
    + rec(CHAR, bytes([0, 0, 0x61, 2])) + rec(PASTE, b"a\nb\r\nc")
    + feed("\x1b[?2004h") + rec(PASTE, b"x\x1b[201~y\xc2\x9b") + feed("\x1b[?1004h") + rec(PASTE, b"z"),
    "mouse": feed("\x1b[?1003h\x1b[?1006h") + rec(MOUSE, bytes([0, 2, 3, 1, 0])) + rec(MOUSE, bytes([1, 4, 5, 0]))
    + rec(MOUSE, bytes([2, 2, 3, 1, 4])) + feed("\x1b[?1005h") + rec(MOUSE, bytes([2, 200, 100, 4, 0]))
    + feed("\x1b[?1015h\x1b[?9h") + rec(MOUSE, bytes([2, 1, 1, 2, 0])) + feed("\x1b[?1016h\x1b[?1002h")
    + rec(MOUSE, bytes([2, 1, 1, 1, 0])) + rec(MOUSE, bytes([1, 3, 3, 0])),
    "sync-hyperlink-prompt": feed("\x1b[?2026h\x1b]133;A\x07$ \x1b]133;B\x07ls\r\n\x1b]133;C\x07"
                                  "\x1b]8;;https://example.org\x07link\x1b]8;;\x07\x1b[?2026l") + render,
    "truecolour-words": feed("\u65e5\x1b[38;2;1;22;133m\u672c\u8a9e \x1b[48;2;;255;7m\u4e2d \x1b[38;2;0255;1;1m"
                             "\U0001F600 \x1b[38;2;300;;m\u4e2d\x1b[0m\r\n\u65e5\x1b[38:2::1:2:3m\u4e2d"
                             "\x1b[38;2;12;3456m\u4e2d\x1b[38;2;1;2<3m\u4e2d\x1b[38;2;9;8;7m") + render,
    "resets": feed("\x1b[4h\x1b[?6h\x1b[2;3r\x1b[1;31m\x1b[!pA\x1bcB\x1b#8") + render,
    "tabs-cursor": feed("a\tb\x1bH\x1b[3g\x1b[2I\x1b[Z\x1b[5`\x1b[3d\x1b[2;3H\x1b[A\x1b[2B\x1b[C\x1b[D\x1b[E\x1b[F"
                        "\x1b[ q\x1b[5 q\x1b[?25l\x1b[?12l\x1b[?5h") + render,
}

if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(here, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
