#!/usr/bin/env python3
"""Where the web page's own thread spends its time during the show.

Usage: web-profile.py [PAGE] [SECONDS]

Plays the show in headless Chromium (PAGE, build-web/relief.html by default, in
the page tests' 1200x720 window) and, from 5 s into it, samples the page's
thread for SECONDS (20 by default) with DevTools' profiler (every 0.5 ms).
Prints the share of the samples, as a share of one core, by kind: the
program's WebAssembly, the page's script, the browser's calls from them
(putImageData, timers...), the browser's own work on the thread ("(program)":
tasks, style, paint, the canvas's commit), garbage collection, idle; then the
functions that took the most. A page linked with --profiling-funcs names its
WebAssembly functions; otherwise they are wasm-function[N].
"""

import collections
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from page_test import Page  # noqa: E402


def main():
    page_path = sys.argv[1] if len(sys.argv) > 1 else "build-web/relief.html"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    if not os.path.exists(page_path):
        print("web-profile: %s is missing: run make web first" % page_path, file=sys.stderr)
        return 2
    page = Page(page_path)
    try:
        driver = page.driver
        driver.execute_cdp_cmd("Profiler.enable", {})
        driver.execute_cdp_cmd("Profiler.setSamplingInterval", {"interval": 500})
        page.click("start")
        if not page.wait_for("reliefStatus.running && reliefStatus.frames > 350", 15):
            print("web-profile: the show did not start", file=sys.stderr)
            return 1
        driver.execute_cdp_cmd("Profiler.start", {})
        time.sleep(seconds)
        profile = driver.execute_cdp_cmd("Profiler.stop", {})["profile"]
    finally:
        page.close()
    nodes = {node["id"]: node["callFrame"] for node in profile["nodes"]}
    samples = collections.Counter(profile["samples"])
    total = sum(samples.values())
    kinds, functions = collections.Counter(), collections.Counter()
    for node, count in samples.items():
        frame = nodes[node]
        name = frame["functionName"] or "(anonymous)"
        if name in ("(idle)", "(program)", "(garbage collector)"):
            kind = name
        elif frame["url"].startswith("wasm://") or name.startswith("wasm-function["):
            kind = "the program's WebAssembly"
        elif frame["url"]:
            kind = "the page's script"
        else:
            kind = "the browser's calls (putImageData, timers...)"
        kinds[kind] += count
        functions[name] += count
    took = (profile["endTime"] - profile["startTime"]) / 1e6
    print("The page's thread over %.1f s of the show (%d samples), in %% of a core:" %
          (took, total))
    for kind, count in kinds.most_common():
        print("  %-48s %5.1f %%" % (kind, 100 * count / total))
    print("The functions that took the most:")
    for name, count in functions.most_common(16):
        if name == "(idle)":
            continue
        print("  %5.1f %%  %s" % (100 * count / total, name[:100]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
