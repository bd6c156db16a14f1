#!/usr/bin/python3
"""The web page's figures, in headless Chromium (Debian's chromium,
chromium-driver, python3-selenium):
- the size of the module, and of the page: every file its service worker
  keeps, with and without the pictures, the sounds and the icons;
- the time to the first frame in which the keys can be used, against a bare
  page with the same controls and no module, loaded in turns (median of N
  loads each), cold (no cache, no service worker) and warm (both in place);
- the time from a key's release (the pointerup event) to the status line's
  change, and to the frame that shows it (N releases).

"The keys can be used" means the same in both pages: the keys are in the
document with their pointer handlers in place, and a press on one is taken
from then on (by the page: at once, or, before its module is ready, stamped
and handed on when it is). Each page marks the first animation frame after
that point ("pavenor-usable"); the figure is that mark's time since the
navigation began. The bare page is the page's own HTML with its script
(the last element of its body) replaced by one that puts a do-nothing
handler on each key.

    bench/web_bench.py WEB_FOLDER [--loads N]
"""
import argparse
import os
import re
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serve  # noqa: E402
from selenium import webdriver  # noqa: E402

BARE_SCRIPT = """<script>
for (const k of document.querySelectorAll(".touche")) k.addEventListener("pointerdown", () => {});
requestAnimationFrame(() => performance.mark("pavenor-usable"));
</script>
"""

# Watches the next release of a key: its event's time (when the browser took
# the input), when the page's handlers began, when the status line changed
# (seen by an observer at the end of the task that changed it), how many
# frames began in between, and when the frame that shows it began.
WATCH_RELEASE = """
window.__release = null;
const edit1 = document.getElementById("edit1");
let up = null, handled = null, frames = 0;
const count = () => { frames++; if (!window.__release) requestAnimationFrame(count); };
addEventListener("pointerup", (e) => {
    [up, handled, frames] = [e.timeStamp, performance.now(), 0];
    requestAnimationFrame(count);
}, {capture: true, once: true});
new MutationObserver((_, observer) => {
    if (up === null) return;
    observer.disconnect();
    const changed = performance.now(), before = frames;
    requestAnimationFrame(() => (window.__release = [handled - up, changed - up, performance.now() - up, before]));
}).observe(edit1, {childList: true, characterData: true, subtree: true});
"""


def page_files(folder):
    """The page's files, as its service worker lists them."""
    with open(os.path.join(folder, "sw.js")) as f:
        listed = re.search(r"FILES = \[(.*?)\]", f.read()).group(1)
    return [name for name in re.findall(r'"([^"]+)"', listed) if name != "./"]


def browser():
    options = webdriver.ChromeOptions()
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={tempfile.mkdtemp()}"]:
        options.add_argument(flag)
    return webdriver.Chrome(options=options)


def mark(driver, name, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        marks = driver.execute_script(f"return performance.getEntriesByName('{name}').map(m => m.startTime)")
        if marks:
            return marks[0]
        time.sleep(0.01)
    raise RuntimeError(f"no mark {name} at {driver.current_url}")


def load(driver, url, base, cold):
    """Times of the first usable frame, and of the module's start where there is one.
    The page is left once what it started has ended (its module, its service
    worker's install), which would slow the next load down."""
    driver.get("about:blank")
    if cold:
        driver.execute_cdp_cmd("Storage.clearDataForOrigin", {"origin": base.rstrip("/"), "storageTypes": "all"})
        driver.execute_cdp_cmd("Network.clearBrowserCache", {})
    driver.get(url)
    usable = mark(driver, "pavenor-usable")
    ready = None
    if "index.html" in url:
        ready = mark(driver, "pavenor-ready")
        driver.execute_async_script("navigator.serviceWorker.ready.then(() => arguments[0]())")
    time.sleep(0.5)
    return usable, ready


def first_frames(driver, base, loads, cold):
    page_url, bare_url = f"{base}index.html?program=scooter", f"{base}bare.html?program=scooter"
    if not cold:  # the service worker in place, the caches filled
        load(driver, page_url, base, False)
        load(driver, bare_url, base, False)
    page, ready, bare = [], [], []
    for turn in range(loads):  # each page first in every other turn
        for url in (page_url, bare_url) if turn % 2 == 0 else (bare_url, page_url):
            usable, started = load(driver, url, base, cold)
            if url == page_url:
                page.append(usable)
                ready.append(started)
            else:
                bare.append(usable)
    p, b = statistics.median(page), statistics.median(bare)
    print(f"first usable frame, {'cold' if cold else 'warm'}: page {p:.1f} ms, bare page {b:.1f} ms, "
          f"ratio {p / b:.2f} (at most 1.10); the module ran the keypad at {statistics.median(ready):.1f} ms; "
          f"medians of {loads} loads each")


def releases(driver, base, count):
    """Holds key 3 for 1.3 s, `count` times in fresh loads: the release shows "4"."""
    results = []
    for _ in range(count):
        driver.get(f"{base}index.html?program=scooter")
        mark(driver, "pavenor-ready")
        driver.execute_script(WATCH_RELEASE)
        x, y = driver.execute_script("const r = document.getElementById('touche3').getBoundingClientRect();"
                                     "return [r.x + r.width / 2, r.y + r.height / 2]")
        event = {"x": x, "y": y, "button": "left", "clickCount": 1}
        driver.execute_cdp_cmd("Input.dispatchMouseEvent", {**event, "type": "mouseMoved", "button": "none"})
        driver.execute_cdp_cmd("Input.dispatchMouseEvent", {**event, "type": "mousePressed"})
        time.sleep(1.3)
        driver.execute_cdp_cmd("Input.dispatchMouseEvent", {**event, "type": "mouseReleased"})
        end = time.monotonic() + 5
        while not (result := driver.execute_script("return window.__release")):
            if time.monotonic() > end:
                raise RuntimeError("the status line did not change on the release")
            time.sleep(0.01)
        results.append(result)
    waited, changed, shown = ([r[i] for r in results] for i in range(3))
    first = sum(1 for r in results if r[3] == 0)
    median = statistics.median
    print(f"release to status line: changed {median(changed):.2f} ms after the release (at most "
          f"{max(changed):.2f}; the browser handed the event to the page after {median(waited):.2f}), "
          f"shown by the frame that began {median(shown):.1f} ms after it (at most {max(shown):.1f}); "
          f"in the first frame after the release {first} times of {count}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--loads", type=int, default=21)
    args = parser.parse_args()
    files = page_files(args.folder)
    size = lambda keep: sum(os.path.getsize(os.path.join(args.folder, f)) for f in files if keep(f))
    media = lambda f: f.startswith(("pictures/", "sounds/")) or f.endswith((".png", ".svg"))
    print(f"module: {os.path.getsize(os.path.join(args.folder, 'pavenor.wasm'))} bytes (at most 65536)")
    print(f"page with pictures and sounds: {size(lambda f: True)} bytes (at most 200000), {len(files)} files")
    print(f"page without them: {size(lambda f: not media(f))} bytes (at most 60000)")
    with tempfile.TemporaryDirectory() as bare:
        for item in os.listdir(args.folder):
            os.symlink(os.path.join(os.path.abspath(args.folder), item), os.path.join(bare, item))
        with open(os.path.join(args.folder, "index.html")) as f:
            html = f.read()
        # The page's script is its last element.
        script = html.rindex("<script>")
        with open(os.path.join(bare, "bare.html"), "w") as f:
            f.write(html[:script] + BARE_SCRIPT + html[html.index("</script>", script) + len("</script>\n"):])
        httpd = serve.server(bare)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        base = f"http://127.0.0.1:{httpd.server_address[1]}/"
        driver = browser()
        try:
            first_frames(driver, base, args.loads, cold=True)
            first_frames(driver, base, args.loads, cold=False)
            releases(driver, base, args.loads)
        finally:
            driver.quit()
            httpd.shutdown()


if __name__ == "__main__":
    main()
