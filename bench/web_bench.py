#!/usr/bin/python3
"""The web page's figures, in headless Chromium (Debian's chromium,
chromium-driver, python3-selenium):
- the sizes of the module and of the page, with and without its pictures and sounds;
- the time to the first frame in which the keys can be used, against a bare
  page with the same controls and pictures but no module, loaded side by side
  in turns (median of N loads each);
- the time from a key's release (pointerup) to the status line's change, and
  whether it comes before the next frame.

    bench/web_bench.py WEB_FOLDER [--loads N]
"""
import argparse
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serve  # noqa: E402
from selenium import webdriver  # noqa: E402

BARE = """<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>Pavenor</title>
<link rel="stylesheet" href="pavenor.css"></head><body><h1>Pavenor — scooter</h1>
<div id="cadre" style="width:702px;height:529px"><div id="fenetre" style="width:585px;height:401px">
<img src="pictures/keypad.bmp" alt="Clavier" style="left:64px;top:64px;width:521px;height:137px">
%s
<img src="pictures/dashboard.jpg" alt="Tableau de bord" hidden style="left:272px;top:200px;width:289px;height:201px">
<input id="programme" style="left:16px;top:8px;width:33px;height:21px">
<button style="left:16px;top:8px;width:81px;height:33px">Quitter</button>
<output aria-label="Ligne d'état" style="left:64px;top:200px;width:121px;height:21px">Edit1</output>
<output aria-label="Chiffres saisis" style="left:64px;top:224px;width:121px;height:21px">Edit2</output>
<button style="left:400px;top:16px;width:29px;height:33px">▶</button>
<button style="left:88px;top:320px;width:75px;height:25px">arrêt moteur</button>
</div></div><script>
for (const k of document.querySelectorAll(".touche")) k.addEventListener("pointerdown", () => {});
requestAnimationFrame(() => performance.mark("pavenor-usable"));
</script></body></html>
""" % "\n".join(f'<button class="touche" aria-label="Touche {c}" style="left:{x}px;top:96px;width:49px;height:49px">{c}</button>'
                for c, x in zip("1234V", (120, 208, 296, 384, 472)))


def folder_bytes(folder, keep):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if keep(os.path.relpath(path, folder)):
                total += os.path.getsize(path)
    return total


def browser():
    options = webdriver.ChromeOptions()
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={tempfile.mkdtemp()}"]:
        options.add_argument(flag)
    return webdriver.Chrome(options=options)


def usable_ms(driver, url):
    driver.get("about:blank")
    driver.get(url)
    for _ in range(500):
        marks = driver.execute_script("return performance.getEntriesByName('pavenor-usable').map(m => m.startTime)")
        if marks:
            return marks[0]
        time.sleep(0.01)
    raise RuntimeError(f"no usable frame at {url}")


def release_to_status(driver, base):
    driver.get(f"{base}index.html?program=scooter")
    time.sleep(1)
    driver.execute_script("""
        window.__r = null;
        const key = document.getElementById('touche3'), edit1 = document.getElementById('edit1');
        key.addEventListener('pointerup', (e) => {
            const up = performance.now();
            let framed = false;
            requestAnimationFrame(() => (framed = true));
            new MutationObserver(() => { window.__r = [performance.now() - up, framed]; }).observe(edit1, {childList: true, characterData: true, subtree: true});
        });""")
    x, y = driver.execute_script("const r = document.getElementById('touche3').getBoundingClientRect(); return [r.x + 20, r.y + 20]")
    for kind in ("mouseMoved", "mousePressed"):
        driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
    time.sleep(1.3)
    driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x, "y": y, "button": "left", "clickCount": 1})
    time.sleep(0.2)
    return driver.execute_script("return window.__r")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--loads", type=int, default=21)
    args = parser.parse_args()
    media = lambda path: path.startswith(("pictures", "sounds")) or path.endswith((".png", ".svg"))
    print(f"module: {os.path.getsize(os.path.join(args.folder, 'pavenor.wasm'))} bytes (at most 65536)")
    print(f"page with pictures and sounds: {folder_bytes(args.folder, lambda p: True)} bytes (at most 200000)")
    print(f"page without them: {folder_bytes(args.folder, lambda p: not media(p))} bytes (at most 60000)")
    with tempfile.TemporaryDirectory() as bare:
        for item in os.listdir(args.folder):
            os.symlink(os.path.join(os.path.abspath(args.folder), item), os.path.join(bare, item))
        with open(os.path.join(bare, "bare.html"), "w") as f:
            f.write(BARE)
        httpd = serve.server(bare)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        base = f"http://127.0.0.1:{httpd.server_address[1]}/"
        driver = browser()
        try:
            page, floor = [], []
            for _ in range(args.loads):
                page.append(usable_ms(driver, f"{base}index.html?program=scooter"))
                floor.append(usable_ms(driver, f"{base}bare.html"))
            p, b = statistics.median(page), statistics.median(floor)
            print(f"first usable frame: page {p:.1f} ms, bare page {b:.1f} ms, ratio {p / b:.2f} (at most 1.10), "
                  f"medians of {args.loads} loads each")
            delay, before_frame = release_to_status(driver, base)
            print(f"release to status line: {delay:.2f} ms, {'before' if not before_frame else 'after'} the next frame")
        finally:
            driver.quit()
            httpd.shutdown()


if __name__ == "__main__":
    main()
