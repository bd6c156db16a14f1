// The page's side of the keypad: the DOM, the pointer, touch and keyboard
// events, the timer, Web Audio and the files. What happens to the keypad,
// what is recorded, traced and played, is decided in the WebAssembly module
// (web/page.cpp), by the same C++ as the window's. Each session is a fresh
// instance of the module.
//
// The controls are in the HTML and take input as soon as this script has run.
// Events that come before the module is ready wait, stamped with the moment
// they came, and reach it in their order once it is, as the window's events
// wait for a busy step.
"use strict";
(() => {
const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder(), decoder = new TextDecoder();
// session::Kind, keypad::Bouton
const PRESS = 0, RELEASE = 1, TYPE = 2, STOP = 3, QUIT = 4;
const GAUCHE = 0, DROIT = 1, MILIEU = 2;

const program = new URLSearchParams(location.search).get("program");
const layout = document.documentElement.className; // set by the page's head: "layoutN" or "choix"
const relay = $("programme"), edit1 = $("edit1"), edit2 = $("edit2"), image2 = $("image2");
const arret = $("arret_moteur");
let keys = [];

let module;          // compiled once
let x = null;        // the exports of the session's instance, once there is one
let session = 0;     // counts the instances: a late call of an old one changes nothing
let t0 = 0;          // the session's time 0, on performance.now()
let early = [];      // [time, kind, key, button, text] of each event before the first instance
let stamp = null;    // the time of the early event being handed on
let playing = false, ended = false;
let timer = 0;
let held = null;     // {key, pointer} of a key held by the left button or a finger
let spaceKey = null; // the key the space bar holds
let lastCue = 0;
let relayText = "";  // what the relay field holds for the keypad

// --- the module ---

function bytes(pointer, length) {
    return new Uint8Array(x.memory.buffer, pointer, length);
}
function text(pointer, length) {
    return decoder.decode(bytes(pointer, length));
}
function answer(length) {
    return length < 0 ? null : text(x.message(), length);
}
// Copies `data` (a string or bytes) where the module reads the page's text.
function give(data) {
    const raw = typeof data === "string" ? encoder.encode(data) : data;
    bytes(x.buffer(raw.length), raw.length).set(raw);
}

// A lockout's wait and the error dialog suspend the module (asyncify): the
// import unwinds the stack, and the call that reached it is made again to
// rewind it once `pending` settles.
let unwinding = false, rewinding = false, pending = null, waking = null;
let unwound = 0;  // where the unwound stack is kept; its position moves as it fills and empties
function suspend(promise) {
    if (rewinding) {
        x.asyncify_stop_rewind();
        rewinding = false;
        return;
    }
    pending = promise;
    x.asyncify_start_unwind(unwound);
    unwinding = true;
}
function call(name, ...args) {
    x[name](...args);
    if (!unwinding) return;
    x.asyncify_stop_unwind();
    unwinding = false;
    const mine = session;
    pending.then(() => {
        if (mine !== session) return;
        x.asyncify_start_rewind(unwound);
        rewinding = true;
        call(name, ...args);
    });
}
// Something happened: a wait in progress takes its turn.
function wake() {
    const w = waking;
    waking = null;
    if (w) w();
}
// A user's action; a key by its caption's code. The relay field keeps only a
// text that a script line can carry.
function act(kind, key = 0, button = GAUCHE, typed = "") {
    if (!x) return void early.push([now(), kind, key, button, typed]);
    if (kind === TYPE) {
        give(typed);
        if (!x.fits()) return void (relay.value = relayText);
        relayText = typed;
    }
    call("act", kind, key, button);
    wake();
}
function fire() {
    timer = 0;
    call("run");
    wake();
}
function now() {
    return stamp ?? Math.floor(performance.now() - t0);
}

function imports(mine) {
    const live = (f) => (...args) => (mine === session ? f(...args) : 0);
    return {env: {
        now: () => now(),
        show_text: live((champ, p, n) => {
            const value = text(p, n);
            if (champ === 0) relay.value = relayText = value;
            else (champ === 1 ? edit1 : edit2).value = value;
        }),
        show_image2: live((visible) => (image2.hidden = !visible)),
        play_cue: live(playCue),
        show_error: live((p, n) => {
            if (rewinding) return suspend();
            const message = text(p, n);
            suspend(new Promise((resolve) => box(message, resolve)));
        }),
        release_mouse: live(letGo),
        arm_timers: live((tick, played) => {
            clearTimeout(timer);
            const due = [tick, played].filter((t) => t >= 0);
            timer = due.length ? setTimeout(fire, Math.max(0, t0 + Math.min(...due) - performance.now())) : 0;
        }),
        wait_for_events: live(() => suspend(rewinding ? null : new Promise((resolve) => (waking = resolve)))),
        show_played: live((kind, key, p, n) => {
            for (const k of keys) k.classList.toggle("joue", caption(k) === key);
            if (kind === TYPE) relay.value = relayText = text(p, n);
            if (kind === STOP) {
                arret.classList.add("bas");
                setTimeout(() => arret.classList.remove("bas"), 150);
            }
        }),
        script_ended: live(() => {
            setPlaying(false);
            if (!ended) relay.focus();
        }),
        end_program: live(end),
    }};
}

// --- sound ---

let audio;
const sounds = [];
function loadSounds() {
    const decoding = new OfflineAudioContext(1, 1, 44100);
    for (const n of [1, 2, 3]) {
        const url = new URL(`sounds/${n}.wav`, location.href).href;
        sounds[n] = fetch(url).then((r) => {
            if (r.status === 404) throw `Le fichier son « ${url} » est introuvable`;
            if (!r.ok) throw `Le fichier son « ${url} » est illisible : le serveur répond ${r.status}`;
            return r.arrayBuffer();
        }, () => {
            throw `Le fichier son « ${url} » est illisible : le serveur ne répond pas`;
        }).then((data) => decoding.decodeAudioData(data).catch(() => {
            throw `Le fichier « ${url} » n'est pas un son WAVE valide (le navigateur ne peut le décoder)`;
        })).then((buffer) => (sounds[n] = buffer), (why) => (sounds[n] = String(why)));
    }
}
// Sounds only after a gesture, as browsers allow.
function hearing() {
    if (!audio) audio = new AudioContext();
    if (audio.state === "suspended") audio.resume();
}
function play(n) {
    const sound = sounds[n];
    if (sound instanceof Promise) return void sound.then(() => play(n));
    if (!audio || !(sound instanceof AudioBuffer)) return;
    const source = audio.createBufferSource();
    source.buffer = sound;
    source.connect(audio.destination);
    source.start();
}
function playCue(n, why, capacity) {
    if (typeof sounds[n] === "string") {
        const message = encoder.encode(sounds[n]).slice(0, capacity);
        bytes(why, message.length).set(message);
        return message.length;
    }
    lastCue = n;
    play(n);
    return -1;
}

// --- holding a key ---

function caption(key) {
    return key.textContent.charCodeAt(0);
}
function drawn(key) {
    key.classList.toggle("bas", (held && held.key === key) || spaceKey === key);
}
function letGo() {
    const was = held;
    held = null;
    spaceKey = null;
    if (was && was.key.hasPointerCapture(was.pointer)) was.key.releasePointerCapture(was.pointer);
    for (const k of keys) {
        k.classList.remove("joue");
        drawn(k);
    }
}
function releaseHeld(key) {
    if (!held || held.key !== key) return;
    held = null;
    drawn(key);
    act(RELEASE);
}
function spaceUp(key) {
    spaceKey = null;
    drawn(key);
    act(RELEASE);
}
function holdable(key) {
    key.addEventListener("pointerdown", (e) => {
        e.preventDefault();
        const button = [GAUCHE, MILIEU, DROIT][e.button];
        if (button === undefined || playing || ended) return;
        hearing();
        if (button === GAUCHE) {
            key.setPointerCapture(e.pointerId);
            held = {key, pointer: e.pointerId};
            drawn(key);
        }
        act(PRESS, caption(key), button);
    });
    // A click leaves the focus where it was.
    key.addEventListener("mousedown", (e) => e.preventDefault());
    key.addEventListener("pointerup", (e) => {
        if (e.button === 0) releaseHeld(key);
    });
    key.addEventListener("pointercancel", () => releaseHeld(key));
    key.addEventListener("lostpointercapture", () => releaseHeld(key));
    key.addEventListener("keydown", (e) => {
        if (e.key === " ") {
            e.preventDefault();
            if (e.repeat || spaceKey || playing || ended) return;
            hearing();
            spaceKey = key;
            drawn(key);
            act(PRESS, caption(key), GAUCHE);
        } else if (spaceKey === key && (e.key === "Tab" || e.key.startsWith("Arrow"))) {
            e.preventDefault(); // as the left button keeps the mouse
        }
    });
    key.addEventListener("keyup", (e) => {
        if (e.key !== " ") return;
        e.preventDefault();
        if (spaceKey === key) spaceUp(key);
    });
    // The space bar's release would go elsewhere: the hold ends now.
    key.addEventListener("blur", () => {
        if (spaceKey === key) spaceUp(key);
    });
    key.addEventListener("focus", () => key.scrollIntoView({block: "nearest", inline: "nearest"}));
}

// --- the session ---

function say(message) {
    $("annonce").textContent = message;
}
function box(message, closed) {
    const dialog = $("boite");
    $("boite-titre").textContent = program[0] + program.slice(1).toLowerCase(); // the window's title
    $("boite-texte").textContent = message;
    dialog.addEventListener("close", () => closed && closed(), {once: true});
    dialog.showModal();
}
function setPlaying(on) {
    playing = on;
    for (const c of [...keys, relay, arret]) c.disabled = on;
    document.title = on ? "Pavenor — lecture d'un script (Échap l'arrête)" : "Pavenor";
    say(on ? "Lecture d'un script : Échap l'arrête." : "");
}
function end() {
    ended = true;
    clearTimeout(timer);
    for (const c of $("fenetre").querySelectorAll("button, input")) c.disabled = true;
    say("Session terminée : « Quitter » a fermé le programme. « Nouvelle session » le rouvre.");
}

// A fresh instance of the module, whose session began at `time0`.
function start(time0) {
    session++;
    clearTimeout(timer);
    timer = 0;
    waking = pending = null;
    unwinding = rewinding = false;
    x = new WebAssembly.Instance(module, imports(session)).exports;
    x._initialize();
    unwound = x.unwound_stack();
    t0 = time0;
    give(program);
    x.start();
}
// Another session, on the controls as the window opens them.
function restart() {
    letGo();
    ended = false;
    relay.value = relayText = "";
    edit1.value = edit1.defaultValue;
    edit2.value = edit2.defaultValue;
    image2.hidden = true;
    for (const c of $("fenetre").querySelectorAll("button, input")) c.disabled = false;
    setPlaying(false);
    start(performance.now());
}

// The events that came before the module, each at its own time.
function handOn() {
    for (const [at, ...event] of early) {
        stamp = at;
        act(...event);
    }
    stamp = null;
    early = [];
}

function save(which, suffix) {
    if (!x) return;
    const length = x.lines(which);
    const blob = new Blob([bytes(x.message(), length).slice()], {type: "text/plain"});
    const link = Object.assign(document.createElement("a"), {href: URL.createObjectURL(blob), download: `${program}-${suffix}.txt`});
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// A script plays in a new session, once checked whole.
async function playFile(file, ready) {
    const data = new Uint8Array(await file.arrayBuffer());
    await ready;
    give(file.name);
    x.name_script();
    const big = data.length > x.script_limit();
    if (!big) give(data);
    const why = answer(x.check(big));
    if (why !== null) return box(why);
    restart();
    give(data);
    setPlaying(true);
    x.play();
}

function wire(ready) {
    for (const key of keys) holdable(key);
    const fenetre = $("fenetre");
    fenetre.addEventListener("contextmenu", (e) => e.preventDefault());
    // Let go over any key, a right or middle button's release counts.
    fenetre.addEventListener("pointerup", (e) => {
        if ((e.button === 1 || e.button === 2) && e.target.classList.contains("touche") && !playing && !ended) act(RELEASE);
    });
    relay.addEventListener("input", () => act(TYPE, 0, GAUCHE, relay.value));
    $("quitter").addEventListener("click", () => act(QUIT));
    arret.addEventListener("click", () => act(STOP));
    $("son").addEventListener("click", () => {
        hearing();
        if (lastCue) play(lastCue);
    });
    $("enregistrer").addEventListener("click", () => save(0, "session"));
    $("tracer").addEventListener("click", () => save(1, "trace"));
    $("nouvelle").addEventListener("click", () => ready.then(() => {
        restart();
        relay.focus();
    }));
    $("script").addEventListener("change", (e) => {
        if (e.target.files[0]) playFile(e.target.files[0], ready);
        e.target.value = "";
    });
    document.addEventListener("dragover", (e) => e.preventDefault());
    document.addEventListener("drop", (e) => {
        e.preventDefault();
        if (e.dataTransfer.files[0]) playFile(e.dataTransfer.files[0], ready);
    });
    document.addEventListener("keydown", (e) => {
        if (e.key === "Escape" && playing) x.stop_playing();
    });
}

function main() {
    // Once the page has loaded: its files then do not compete with it.
    if ("serviceWorker" in navigator) addEventListener("load", () => navigator.serviceWorker.register("sw.js"));
    if (layout === "choix") {
        if (program !== null) say(`Programme « ${program} » inconnu : choisir l'un de ceux-ci.`);
        return;
    }
    // The module loads once the first frame is out, which its fetch, its
    // compilation or a layout would hold back.
    const frame = new Promise((resolve) => requestAnimationFrame(() => {
        // For the benchmark: the first frame in which the keys can be used.
        performance.mark("pavenor-usable");
        relay.focus();
        // The next task, which comes after this frame is painted.
        const next = new MessageChannel();
        next.port1.onmessage = resolve;
        next.port2.postMessage(0);
    }));
    const ready = frame.then(() => {
        const response = fetch("pavenor.wasm");
        return WebAssembly.compileStreaming(response)
            .catch(() => response.then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)));
    }).then((compiled) => {
        module = compiled;
        start(t0);
        handOn();
        loadSounds();
        // For the benchmark and the tests: the keypad runs from now on.
        performance.mark("pavenor-ready");
    });
    ready.catch((e) => say(`Le clavier n'a pu démarrer : ${e.message}`));
    // Only the program's own keys.
    for (const k of document.querySelectorAll(`.touche:not(.k${layout.slice(6)})`)) k.remove();
    keys = [...document.querySelectorAll(".touche")];
    $("titre").textContent = `Pavenor — ${program}`;
    wire(ready);
    t0 = performance.now();
}

main();
})();
