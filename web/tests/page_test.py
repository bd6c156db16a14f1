#!/usr/bin/python3
"""The keypad's page in headless Chromium, served from the build's folder on a
loopback port. Holds are real input events (mouse, touch, keyboard) through
the browser's input pipeline; the page's clock is virtual where a test says
so, so that a 30 s lockout takes no time. What the page shows is read through
the accessibility tree, and its trace and recording as the page downloads
them, against keypad-replay's output.

    page_test.py WEB_FOLDER KEYPAD_REPLAY SCENARIO_FILES [unittest arguments]

SCENARIO_FILES is the program that writes the scenario table as scripts.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import serve  # noqa: E402

WEB, REPLAY, SCENARIO_FILES = sys.argv[1:4]
del sys.argv[1:4]

# The page's time stands still but when the test moves it: performance.now
# and the timers are the test's, and each timer's callback runs with
# everything it set going (a suspended wait resumed) settled before the next.
VIRTUAL_CLOCK = """
(() => {
    let now = 0, next = 1;
    const timers = new Map();
    performance.now = () => now;
    window.setTimeout = (f, ms = 0, ...args) => {
        timers.set(next, {at: now + Math.max(0, ms), f, args, id: next});
        return next++;
    };
    window.clearTimeout = (id) => timers.delete(id);
    const settle = () => new Promise((r) => {
        const c = new MessageChannel();
        c.port1.onmessage = () => r();
        c.port2.postMessage(0);
    });
    window.__clock = {
        async advance(ms) {
            const end = now + ms;
            for (;;) {
                await settle();
                let first = null;
                for (const t of timers.values())
                    if (t.at <= end && (!first || t.at < first.at || (t.at === first.at && t.id < first.id))) first = t;
                if (!first) break;
                timers.delete(first.id);
                now = Math.max(now, first.at);
                first.f(...first.args);
            }
            now = end;
            await settle();
        },
    };
})();
"""


def replayed(variant, script_path):
    """keypad-replay's output, but for a last "locked", which a page never shows."""
    out = subprocess.run([REPLAY, "--variant", str(variant), script_path], check=True,
                         capture_output=True).stdout
    lines = out.splitlines(keepends=True)
    if lines and lines[-1].endswith(b" locked\n"):
        lines.pop()
    return b"".join(lines)


class Page(unittest.TestCase):
    virtual = True

    @classmethod
    def setUpClass(cls):
        cls.httpd = serve.server(WEB)
        threading.Thread(target=cls.httpd.serve_forever, daemon=True).start()
        cls.base = f"http://127.0.0.1:{cls.httpd.server_address[1]}/"

    @classmethod
    def tearDownClass(cls):
        cls.httpd.shutdown()
        cls.httpd.server_close()

    def setUp(self):
        self.profile = tempfile.mkdtemp()
        self.downloads = tempfile.mkdtemp()
        options = webdriver.ChromeOptions()
        for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--autoplay-policy=no-user-gesture-required", "--window-size=1000,800",
                     f"--user-data-dir={self.profile}"]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})
        if self.virtual:
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": VIRTUAL_CLOCK})

    def tearDown(self):
        try:
            errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
            self.assertEqual(errors, [], "errors in the browser's console")
        finally:
            self.driver.quit()
            shutil.rmtree(self.profile, ignore_errors=True)
            shutil.rmtree(self.downloads, ignore_errors=True)

    # --- the page ---

    def open(self, program):
        self.driver.get(f"{self.base}index.html?program={program}")
        self.wait_for(self.module_ready)

    def module_ready(self):
        return self.js("return performance.getEntriesByName('pavenor-ready').length > 0")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, condition, seconds=10):
        end = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > end:
                self.fail("timed out")
            time.sleep(0.02)

    def advance(self, ms):
        self.driver.execute_async_script("window.__clock.advance(arguments[0]).then(arguments[1])", ms)

    def key(self, caption):
        return self.driver.find_element(By.ID, f"touche{caption.lower()}")

    def ax(self, name):
        """The text of the control named `name` in the accessibility tree; None when absent."""
        nodes = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        by_id = {n["nodeId"]: n for n in nodes}
        for node in nodes:
            if not node.get("ignored") and node.get("name", {}).get("value") == name:
                texts = []
                stack = list(node.get("childIds", []))
                while stack:
                    child = by_id.get(stack.pop(0))
                    if child and child.get("role", {}).get("value") == "StaticText":
                        texts.append(child["name"]["value"])
                    elif child:
                        stack[:0] = child.get("childIds", [])
                return "".join(texts)
        return None

    def downloaded(self, button):
        before = set(os.listdir(self.downloads))
        self.driver.find_element(By.ID, button).click()
        self.wait_for(lambda: [f for f in set(os.listdir(self.downloads)) - before
                               if not f.endswith(".crdownload")])
        name = [f for f in set(os.listdir(self.downloads)) - before if not f.endswith(".crdownload")][0]
        path = os.path.join(self.downloads, name)
        time.sleep(0.1)
        with open(path, "rb") as f:
            data = f.read()
        # Kept under another name: a download of the same name replaces the file.
        kept = os.path.join(self.downloads, f"kept-{len(before)}-{name}")
        os.rename(path, kept)
        return kept, data

    def play(self, path):
        """Plays the script file; returns once the play began, or its dialog says why not."""
        self.driver.find_element(By.ID, "script").send_keys(path)
        self.wait_for(lambda: self.js("return document.title.includes('lecture') || "
                                      "document.getElementById('boite').open"))

    # --- holds, as people do them ---

    def mouse_hold(self, caption, ms=1200):
        key = self.key(caption)
        builder = ActionBuilder(self.driver)
        builder.pointer_action.move_to(key).pointer_down()
        builder.perform()
        self.advance(ms)
        builder = ActionBuilder(self.driver)
        builder.pointer_action.pointer_up()
        builder.perform()

    def touch_hold(self, caption, ms=1200):
        """A finger, through the browser's touch input."""
        x, y = self.js("const r = arguments[0].getBoundingClientRect();"
                       "return [r.x + r.width / 2, r.y + r.height / 2]", self.key(caption))
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.advance(ms)
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def space(self, kind, repeat=False):
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": kind, "key": " ", "code": "Space", "windowsVirtualKeyCode": 32,
            "text": " " if kind == "keyDown" else "", "autoRepeat": repeat})

    def space_hold(self, caption, ms=1200):
        self.js("arguments[0].focus()", self.key(caption))
        self.space("keyDown")
        for _ in range(3):  # the keyboard's auto-repeat
            self.advance(ms // 4)
            self.space("keyDown", repeat=True)
        self.advance(ms - 3 * (ms // 4))
        self.space("keyUp")


class Holds(Page):
    """Real holds: the factory code, a wrong code and its lockout, the V procedure, the engine stop."""

    def enter(self, hold, captions):
        for c in captions:
            hold(c)
            self.advance(100)

    def test_factory_code_by_mouse_touch_and_keyboard(self):
        for program, code in [("scooter", "31124"), ("pavenor_1", "4211")]:
            for hold in (self.mouse_hold, self.touch_hold, self.space_hold):
                self.open(program)
                self.assertIsNone(self.ax("Tableau de bord"))
                self.enter(hold, code)
                self.assertEqual(self.ax("Ligne d'état"), "moteur alimenté", (program, hold.__name__))
                self.assertIsNotNone(self.ax("Tableau de bord"))
                self.assertEqual(self.ax("Chiffres saisis"), " ".join("1248"[int(c) - 1] for c in code[:4])
                                 if program == "scooter" else "8 2 1 1")

    def test_a_short_hold_counts_for_nothing(self):
        self.open("scooter")
        self.mouse_hold("3", ms=900)
        self.assertEqual(self.ax("Ligne d'état"), "Edit1")

    def test_a_wrong_code_locks_and_quit_waits_for_the_lockout(self):
        self.open("scooter")
        self.enter(self.mouse_hold, "1111")
        key = self.key("1")
        builder = ActionBuilder(self.driver)
        builder.pointer_action.move_to(key).pointer_down()
        builder.perform()
        self.advance(1200)
        builder = ActionBuilder(self.driver)
        builder.pointer_action.pointer_up()
        builder.perform()
        self.assertEqual(self.ax("Ligne d'état"), "clavier bloqué")
        self.driver.find_element(By.ID, "quitter").click()
        self.advance(1000)
        self.assertEqual(self.ax("Ligne d'état"), "clavier bloqué")
        self.assertNotIn("Session terminée", self.driver.find_element(By.ID, "annonce").text)
        self.advance(5000)
        self.assertEqual(self.ax("Ligne d'état"), "code erronée")
        self.assertIn("Session terminée", self.driver.find_element(By.ID, "annonce").text)

    def test_the_v_procedure_changes_the_code_until_the_engine_stop(self):
        self.open("scooter")
        self.enter(self.touch_hold, "V" + "31124" + "11111" + "11111")
        self.enter(self.mouse_hold, "11111")
        self.assertEqual(self.ax("Ligne d'état"), "moteur alimenté")
        self.driver.find_element(By.ID, "arret_moteur").click()
        self.advance(100)
        self.assertIsNone(self.ax("Tableau de bord"))
        self.enter(self.space_hold, "31124")
        self.assertEqual(self.ax("Ligne d'état"), "moteur alimenté")

    def test_the_names_a_screen_reader_hears(self):
        self.open("pavenor_1")
        nodes = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        names = {n.get("name", {}).get("value") for n in nodes if not n.get("ignored")}
        for name in ["Touche 1", "Touche 5", "Touche V", "Ligne d'état", "Chiffres saisis",
                     "Arrêt moteur", "Quitter"]:
            self.assertIn(name, names)
        live = self.js("return [...document.querySelectorAll('output')].map(o => o.getAttribute('aria-live'))")
        self.assertEqual(live, ["polite", "polite"])

    def test_pavenor_1s_v_key_lies_past_the_edge_of_a_scrolling_frame(self):
        self.open("pavenor_1")
        frame = self.js("const c = document.getElementById('cadre'); return [c.clientWidth, c.scrollWidth]")
        self.assertLess(frame[0], frame[1])
        self.js("arguments[0].focus()", self.key("V"))
        self.assertGreater(self.js("return document.getElementById('cadre').scrollLeft"), 0)


class RecordAndPlay(Page):
    def test_the_recording_replays_as_the_trace_and_plays_the_same_again(self):
        self.open("scooter")
        self.enter_by_hand()
        recording_path, recording = self.downloaded("enregistrer")
        _, trace = self.downloaded("tracer")
        self.assertTrue(recording.startswith(b"# Recorded by scooter "))
        self.assertEqual(replayed(2, recording_path), trace)
        self.play(recording_path)
        self.advance(20000)
        self.assertFalse(self.js("return document.getElementById('boite').open"),
                         self.driver.find_element(By.ID, "boite-texte").text)
        self.assertIn("Session terminée", self.driver.find_element(By.ID, "annonce").text)
        _, again = self.downloaded("tracer")
        self.assertEqual(again, trace)

    def enter_by_hand(self):
        for hold in (self.mouse_hold, self.touch_hold, self.space_hold):
            hold("3")
            self.advance(250)
        relay = self.driver.find_element(By.ID, "programme")
        self.js("arguments[0].focus()", relay)
        relay.send_keys("é")
        self.advance(300)
        self.driver.find_element(By.ID, "arret_moteur").click()
        self.advance(300)
        self.driver.find_element(By.ID, "quitter").click()

    def test_a_bad_script_is_told_in_french_and_nothing_plays(self):
        self.open("pavenor_1")
        bad = os.path.join(self.downloads, "demo.txt")
        with open(bad, "w") as f:
            f.write("0 press 1\n1200 release\n1300 jump\n")
        self.play(bad)
        self.wait_for(lambda: self.js("return document.getElementById('boite').open"))
        self.assertEqual(self.driver.find_element(By.ID, "boite-texte").text,
                         "Le script « demo.txt » ne peut être joué : ligne 3 : action « jump » inconnue.")
        self.driver.find_element(By.CSS_SELECTOR, "#boite button").click()
        self.advance(3000)
        self.assertEqual(self.ax("Ligne d'état"), "Edit1")

    def test_a_long_script_is_read_whole_before_its_last_line_is_refused(self):
        self.open("scooter")
        long = os.path.join(self.downloads, "long.txt")
        with open(long, "w") as f:  # 3 MB, for which the module's memory grows
            for n in range(100000):
                f.write(f"{n * 2000} press 3\n{n * 2000 + 1200} release\n")
            f.write("200000000 jump\n")
        self.play(long)
        self.assertEqual(self.driver.find_element(By.ID, "boite-texte").text,
                         "Le script « long.txt » ne peut être joué : ligne 200001 : action « jump » inconnue.")


# Holds the module back until set: the page's keys work without it meanwhile.
MODULE_LET_THROUGH = threading.Event()


class ModuleHeldBack(serve.Handler):
    def do_GET(self):
        if self.path.startswith("/pavenor.wasm"):
            MODULE_LET_THROUGH.wait(30)
        super().do_GET()


class EarlyInput(Page):
    """Keys take input from the first frame: what comes before the module is
    ready reaches it once it is, in order, with the times it came at."""

    @classmethod
    def setUpClass(cls):
        cls.httpd = serve.server(WEB, handler=ModuleHeldBack)
        threading.Thread(target=cls.httpd.serve_forever, daemon=True).start()
        cls.base = f"http://127.0.0.1:{cls.httpd.server_address[1]}/"

    def tearDown(self):
        MODULE_LET_THROUGH.set()
        super().tearDown()

    def test_holds_before_the_module_reach_it_at_their_times(self):
        MODULE_LET_THROUGH.clear()
        self.driver.get(f"{self.base}index.html?program=scooter")
        self.wait_for(lambda: self.js("return performance.getEntriesByName('pavenor-usable').length > 0"))
        self.mouse_hold("3")
        self.advance(100)
        # A finger down before the module is ready, and up once it is.
        x, y = self.js("const r = arguments[0].getBoundingClientRect();"
                       "return [r.x + r.width / 2, r.y + r.height / 2]", self.key("1"))
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.advance(600)
        self.assertFalse(self.module_ready())
        self.assertEqual(self.ax("Ligne d'état"), "Edit1")
        MODULE_LET_THROUGH.set()
        self.wait_for(self.module_ready)
        self.assertEqual(self.ax("Ligne d'état"), "4")
        self.advance(600)
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        self.assertEqual(self.ax("Ligne d'état"), "1")
        self.assertEqual(self.ax("Chiffres saisis"), "4 1 0 0")
        recording_path, recording = self.downloaded("enregistrer")
        self.assertTrue(recording.endswith(b"\n0 press 3\n1200 release\n1300 press 1\n2500 release\n"), recording)
        _, trace = self.downloaded("tracer")
        self.assertEqual(replayed(2, recording_path), trace)


class Scenarios(Page):
    def test_the_scenario_table_prints_what_keypad_replay_prints(self):
        programs = {"1": "pavenor_1", "2": "scooter"}
        folder = os.path.join(self.downloads, "scenarios")
        os.mkdir(folder)
        subprocess.run([SCENARIO_FILES, folder], check=True)
        for path in sorted(glob.glob(os.path.join(folder, "*.txt"))):
            variant = path.rsplit(".", 2)[1]
            with self.subTest(os.path.basename(path)):
                self.open(programs[variant])
                self.play(path)
                with open(path) as f:
                    times = [int(line.split()[0]) for line in f if line.strip() and not line.startswith("#")]
                self.advance(max(times, default=0) + 70000)
                # A cue that fails shows its dialog: the test closes each one.
                while self.js("return document.getElementById('boite').open"):
                    self.driver.find_element(By.CSS_SELECTOR, "#boite button").click()
                    self.advance(70000)
                _, trace = self.downloaded("tracer")
                self.assertEqual(trace.decode(), replayed(int(variant), path).decode())


class Programs(Page):
    """Each program opens by its name, and from the plain page's choice."""

    def test_each_program_opens_with_its_keys(self):
        for program, captions in [("scooter", "1234V"), ("pavenor_2_corrige", "1234V"), ("pavenor_1", "12345V")]:
            self.driver.get(f"{self.base}index.html")
            self.wait_for(lambda: self.js("return document.querySelectorAll('#programmes a').length") == 3)
            self.driver.find_element(By.LINK_TEXT, program).click()
            self.wait_for(self.module_ready)
            shown = self.js("return [...document.querySelectorAll('.touche')].map(k => k.textContent).join('')")
            self.assertEqual(shown, captions, program)
            self.mouse_hold("3")
            self.assertEqual(self.ax("Ligne d'état"), "4", program)


class Offline(Page):
    virtual = False

    def test_a_reload_with_the_server_gone_gives_a_working_keypad(self):
        self.open("scooter")
        self.wait_for(lambda: self.js("return !!navigator.serviceWorker.controller"))
        self.httpd.shutdown()
        self.httpd.server_close()
        self.open("scooter")
        builder = ActionBuilder(self.driver)
        builder.pointer_action.move_to(self.key("3")).pointer_down()
        builder.perform()
        time.sleep(1.4)
        builder = ActionBuilder(self.driver)
        builder.pointer_action.pointer_up()
        builder.perform()
        self.wait_for(lambda: self.ax("Ligne d'état") == "4")
        self.assertEqual(self.ax("Chiffres saisis"), "4 0 0 0")

    @classmethod
    def tearDownClass(cls):
        pass


if __name__ == "__main__":
    unittest.main()
