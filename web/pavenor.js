// The page's side of the keypad: the DOM, the pointer, touch and keyboard
// events, the timer, Web Audio and the files. What happens to the keypad,
// what is recorded, traced and played, is decided in the WebAssembly module
// (web/page.cpp), by the same C++ as the window's. Each session is a fresh
// instance of the module.
"use strict";
(() => {
const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();
const decoder = new TextDecoder();
// session::Kind, keypad::Champ, keypad::Bouton
const PRESS = 0, RELEASE = 1, TYPE = 2, STOP = 3, QUIT = 4;
const GAUCHE = 0, DROIT = 1, MILIEU = 2;

let module;          // compiled once
let x;               // the exports of the session's instance
let session = 0;     // counts the instances: a late call of an old one changes nothing
let program;         // its description
let programIndex = -1;
let t0 = 0;          // the session's time 0, on performance.now()
let keys = [];
let relay, edit1, edit2, image2, quitter, arret, fenetre;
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
function act(kind, key = 0, button = GAUCHE) {
    call("act", kind, key, button);
    wake();
}
function fire() {
    timer = 0;
    call("run");
    wake();
}
function now() {
    return Math.floor(performance.now() - t0);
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
        show_image2: live((visible) => {
            image2.hidden = !visible;
            extent();
        }),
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
            keys.forEach((k, i) => k.classList.toggle("joue", i === key));
            if (kind === TYPE) relay.value = relayText = text(p, n);
            if (kind === STOP) {
                arret.classList.add("bas");
                setTimeout(() => arret.classList.remove("bas"), 150);
            }
        }),
        script_ended: live(() => setPlaying(false)),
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

// --- the controls ---

function place(element, [x0, y0, w, h]) {
    Object.assign(element.style, {left: `${x0}px`, top: `${y0}px`, width: `${w}px`, height: `${h}px`});
    element.dataset.right = x0 + w;
    element.dataset.bottom = y0 + h;
    fenetre.append(element);
    return element;
}
function control(tag, name, description, rect, props = {}) {
    const element = Object.assign(document.createElement(tag), props);
    element.id = name.toLowerCase().replace(/[^a-z0-9]/g, "_");
    if (description) element.title = description;
    return place(element, rect);
}
// The form is as large as its farthest visible control; the frame scrolls over it.
function extent() {
    let right = 0, bottom = 0;
    for (const c of fenetre.children)
        if (!c.hidden) {
            right = Math.max(right, +c.dataset.right);
            bottom = Math.max(bottom, +c.dataset.bottom);
        }
    Object.assign(fenetre.style, {width: `${right}px`, height: `${bottom}px`});
}

function describe(index) {
    const d = {keys: []};
    for (const line of answer(x.describe(index)).split("\n")) {
        const [word, ...rest] = line.split(" ");
        if (word === "key") d.keys.push({caption: rest[0], rect: rest.slice(1, 5).map(Number), v: rest[5] === "1"});
        else if (word) d[word] = rest.length === 4 ? rest.map(Number) : rest.join(" ");
    }
    return d;
}

function build() {
    const p = program;
    fenetre = $("fenetre");
    fenetre.textContent = "";
    Object.assign($("cadre").style, {width: `${p.window[2]}px`, height: `${p.window[3]}px`});
    control("img", "Image1", "Image du clavier antivol", p.image1, {src: "pictures/keypad.bmp", alt: "Clavier", draggable: false});
    keys = p.keys.map((k, i) => {
        const key = control("button", `touche${k.caption}`,
            `Maintenir plus d'une seconde pour ${k.v ? "changer le code de démarrage" : "saisir"}, à la souris ou avec la barre d'espace`,
            k.rect, {type: "button", className: "touche", textContent: k.caption});
        key.setAttribute("aria-label", `Touche ${k.caption}`);
        holdable(key, i);
        return key;
    });
    image2 = control("img", "Image2", "Affiché quand le moteur est alimenté", p.image2,
        {src: "pictures/dashboard.jpg", alt: "Tableau de bord", hidden: true, draggable: false});
    relay = control("input", "PROGRAMME", "Champ caché : reçoit la touche appuyée ; un caractère tapé y fait lire la touche",
        p.programme, {type: "text", autocomplete: "off", spellcheck: false});
    relay.setAttribute("aria-label", "Relais des touches");
    relay.addEventListener("input", () => {
        give(relay.value);
        if (!x.fits()) return void (relay.value = relayText);
        relayText = relay.value;
        act(TYPE);
    });
    quitter = control("button", "Quitter", "Ferme le programme, à la fin du blocage s'il y en a un", p.quitter,
        {type: "button", textContent: "Quitter"});
    quitter.addEventListener("click", () => act(QUIT));
    edit1 = status("Edit1", "Ligne d'état", "Valeur de la dernière touche acceptée, moteur alimenté, clavier bloqué ou code erronée", p.edit1);
    edit2 = status("Edit2", "Chiffres saisis", "Valeurs des quatre premières touches du code en cours", p.edit2);
    const son = control("button", "son", "Rejoue le dernier signal sonore", p.son, {type: "button", textContent: "▶"});
    son.setAttribute("aria-label", "Lecture");
    son.addEventListener("click", () => {
        hearing();
        if (lastCue) play(lastCue);
    });
    arret = control("button", "arret_moteur", "Remet le clavier à zéro et rétablit le code d'usine", p.arret_moteur,
        {type: "button", textContent: "arrêt moteur"});
    arret.setAttribute("aria-label", "Arrêt moteur");
    arret.addEventListener("click", () => act(STOP));
    // The keys come after the other controls in the tab order.
    for (const k of keys) fenetre.append(k);
    fenetre.addEventListener("contextmenu", (e) => e.preventDefault());
    // Let go over any key, a right or middle button's release counts.
    fenetre.addEventListener("pointerup", (e) => {
        if ((e.button === 1 || e.button === 2) && e.target.classList.contains("touche") && !playing && !ended) act(RELEASE);
    });
    extent();
}

function status(name, label, description, rect) {
    const field = control("output", name, description, rect);
    field.setAttribute("aria-label", label);
    field.setAttribute("aria-live", "polite");
    return field;
}

// --- holding a key ---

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
function holdable(key, index) {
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
        act(PRESS, index, button);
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
            act(PRESS, index, GAUCHE);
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
function spaceUp(key) {
    spaceKey = null;
    drawn(key);
    act(RELEASE);
}

// --- the session ---

function say(message) {
    $("annonce").textContent = message;
}
function box(message, closed) {
    const dialog = $("boite");
    $("boite-titre").textContent = program ? program.title : "Pavenor";
    $("boite-texte").textContent = message;
    dialog.addEventListener("close", () => closed && closed(), {once: true});
    dialog.showModal();
}
function setPlaying(on) {
    playing = on;
    for (const c of [...keys, relay, arret]) c.disabled = on;
    document.title = on ? "Pavenor — lecture d'un script (Échap l'arrête)" : "Pavenor";
    say(on ? "Lecture d'un script : Échap l'arrête." : "");
    if (!on && !ended) relay.focus();
}
function end() {
    ended = true;
    clearTimeout(timer);
    for (const c of fenetre.querySelectorAll("button, input")) c.disabled = true;
    say("Session terminée : « Quitter » a fermé le programme. « Nouvelle session » le rouvre.");
}

function start(index) {
    session++;
    clearTimeout(timer);
    waking = pending = null;
    unwinding = rewinding = false;
    held = spaceKey = null;
    ended = false;
    x = new WebAssembly.Instance(module, imports(session)).exports;
    x._initialize();
    unwound = x.unwound_stack();
    program = describe(index);
    build();
    setPlaying(false);
    t0 = performance.now();
    x.start(index);
    [relayText, edit1.value, edit2.value] = [0, 1, 2].map((champ) => answer(x.shown(champ)));
    relay.value = relayText;
    relay.focus();
    // For the benchmark: the first frame in which the keys can be used.
    requestAnimationFrame(() => performance.mark("pavenor-usable"));
}

function save(which, suffix) {
    const length = x.lines(which);
    const blob = new Blob([bytes(x.message(), length).slice()], {type: "text/plain"});
    const link = Object.assign(document.createElement("a"), {href: URL.createObjectURL(blob), download: `${program.name}-${suffix}.txt`});
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// A script plays in a new session, once checked whole.
async function playFile(file) {
    const data = new Uint8Array(await file.arrayBuffer());
    give(file.name);
    x.name_script();
    const big = data.length > x.script_limit();
    if (!big) give(data);
    const why = answer(x.check(programIndex, big));
    if (why !== null) return box(why);
    start(programIndex);
    give(data);
    setPlaying(true);
    x.play();
}

function choose(names, wanted) {
    $("choix").hidden = false;
    if (wanted) say(`Programme « ${wanted} » inconnu : choisir l'un de ceux-ci.`);
    for (const name of names) {
        const item = document.createElement("li");
        item.append(Object.assign(document.createElement("a"), {href: `?program=${encodeURIComponent(name)}`, textContent: name}));
        $("programmes").append(item);
    }
}

async function main() {
    if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js");
    loadSounds();
    const response = fetch("pavenor.wasm");
    module = await WebAssembly.compileStreaming(response).catch(() =>
        response.then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)));
    x = new WebAssembly.Instance(module, imports(session)).exports;
    x._initialize();
    const names = [];
    for (let i = 0; i < x.programs(); i++) names.push(describe(i).name);
    const wanted = new URLSearchParams(location.search).get("program");
    const index = names.indexOf(wanted);
    if (index < 0) return choose(names, wanted);
    $("titre").textContent = `Pavenor — ${wanted}`;
    $("cadre").hidden = $("outils").hidden = false;
    programIndex = index;
    start(index);
    $("enregistrer").addEventListener("click", () => save(0, "session"));
    $("tracer").addEventListener("click", () => save(1, "trace"));
    $("nouvelle").addEventListener("click", () => start(index));
    $("script").addEventListener("change", (e) => {
        if (e.target.files[0]) playFile(e.target.files[0]);
        e.target.value = "";
    });
    document.addEventListener("dragover", (e) => e.preventDefault());
    document.addEventListener("drop", (e) => {
        e.preventDefault();
        if (e.dataTransfer.files[0]) playFile(e.dataTransfer.files[0]);
    });
    document.addEventListener("keydown", (e) => {
        if (e.key === "Escape" && playing) x.stop_playing();
    });
}

main();
})();
