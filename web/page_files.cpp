// Writes, at build time, the page's files that come from the window's own
// tables and pictures:
//
//   page_files html TEMPLATE SCRIPT OUTPUT
//                                     the page, its controls where the window
//                                     puts them for each program, its script
//                                     in it
//   page_files png BMP OUTPUT         the keypad picture as PNG: the same
//                                     pixels in a tenth of the bytes
//
// The controls are in the HTML, so that the first paint shows them, and the
// page's script too, so that they take input from that paint on: neither
// waits for a file of its own. The page has one set of controls; a class on
// its root element, set from the address before the body is read, picks the
// program's layout. The template's @NAME@ markers are replaced by the pieces
// written here.

#include "keypad/keypad.h"
#include "window/disposition.h"
#include "window/programs.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The programs that share a layout and a keypad share one set of places.
struct Layout {
    const window::Disposition* disposition;
    const keypad::Variante* variante;
};

std::vector<Layout> layouts() {
    std::vector<Layout> out;
    for (const window::Programme& p : window::programmes()) {
        const Layout l{&p.disposition, &p.variante};
        if (std::none_of(out.begin(), out.end(), [&](const Layout& o) {
                return o.disposition == l.disposition && o.variante == l.variante;
            }))
            out.push_back(l);
    }
    return out;
}

int layout_of(const window::Programme& p, const std::vector<Layout>& all) {
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].disposition == &p.disposition && all[i].variante == &p.variante) return int(i) + 1;
    return 0;
}

std::string px(int n) {
    return std::to_string(n) + "px";
}

std::string place(const std::string& selector, window::Rect r) {
    return selector + "{left:" + px(r.x) + ";top:" + px(r.y) + ";width:" + px(r.width) +
           ";height:" + px(r.height) + "}\n";
}

std::string key_id(const keypad::Touche& key) {
    std::string id = "touche";
    for (const char c : key.legende)
        id += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return id;
}

// Each control's place, once when every layout puts it there, and the keys
// that each layout has not hidden.
std::string layout_rules(const std::vector<Layout>& all) {
    std::vector<std::pair<std::string, std::vector<window::Rect>>> places; // by id, a rect a layout
    const auto add = [&](const std::string& id, std::size_t layout, window::Rect rect) {
        auto at = std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == id; });
        if (at == places.end()) at = places.insert(places.end(), {id, std::vector<window::Rect>(all.size())});
        at->second[layout] = rect;
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const window::Disposition& d = *all[i].disposition;
        add("cadre", i, {0, 0, d.fenetre.width, d.fenetre.height}); // in the page's flow
        const std::pair<const char*, window::Rect> controls[] = {
            {"image1", d.image1}, {"image2", d.image2}, {"programme", d.programme},
            {"quitter", d.quitter}, {"edit1", d.edit1}, {"edit2", d.edit2},
            {"son", d.son}, {"arret_moteur", d.arret_moteur}};
        for (const auto& [id, rect] : controls)
            add(id, i, rect);
        for (std::size_t k = 0; k < d.keys.size(); ++k)
            add(key_id(all[i].variante->touches[k]), i, d.key(k));
    }
    std::string out;
    for (const auto& [id, rects] : places) {
        const bool same = std::all_of(rects.begin(), rects.end(), [&](window::Rect r) {
            return r.x == rects[0].x && r.y == rects[0].y && r.width == rects[0].width &&
                   r.height == rects[0].height;
        });
        for (std::size_t i = 0; i < (same ? 1 : rects.size()); ++i)
            if (rects[i].width > 0)
                out += place((same ? "" : ".layout" + std::to_string(i + 1) + ' ') + '#' + id, rects[i]);
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        out += ".layout" + std::to_string(i + 1) + " .touche:not(.k" + std::to_string(i + 1) +
               "){display:none}\n";
    return out;
}

// The keys of every layout, each once, in each layout's order: the keys come
// after the other controls in the tab order, as in the window.
std::string key_buttons(const std::vector<Layout>& all) {
    std::vector<const keypad::Touche*> keys;
    for (const Layout& l : all) {
        auto at = keys.begin();
        for (const keypad::Touche& key : l.variante->touches) {
            auto same = std::find_if(keys.begin(), keys.end(),
                                     [&](const keypad::Touche* k) { return k->legende == key.legende; });
            at = same != keys.end() ? same + 1 : keys.insert(at, &key) + 1;
        }
    }
    std::string out;
    for (const keypad::Touche* key : keys) {
        std::string in_layouts, purpose;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (const keypad::Touche* own = all[i].variante->touche(key->legende)) {
                in_layouts += " k" + std::to_string(i + 1);
                purpose = own->poids == all[i].variante->poids_V ? "changer le code de démarrage" : "saisir";
            }
        const std::string caption(key->legende);
        out += "<button type=\"button\" id=\"" + key_id(*key) + "\" class=\"touche" + in_layouts +
               "\" aria-label=\"Touche " + caption + "\" title=\"Maintenir plus d'une seconde pour " +
               purpose + ", à la souris ou avec la barre d'espace\">" + caption + "</button>\n";
    }
    return out;
}

// Each program's layout, as the entries of a JavaScript Map.
std::string program_layouts(const std::vector<Layout>& all) {
    std::string out;
    for (const window::Programme& p : window::programmes())
        out += (out.empty() ? "[\"" : ", [\"") + std::string(p.nom) + "\", " +
               std::to_string(layout_of(p, all)) + ']';
    return out;
}

std::string program_links() {
    std::string out;
    for (const window::Programme& p : window::programmes())
        out += "<li><a href=\"?program=" + std::string(p.nom) + "\">" + std::string(p.nom) + "</a></li>\n";
    return out;
}

bool replace(std::string& text, const std::string& marker, const std::string& with) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return false;
    text.replace(at, marker.size(), with);
    return true;
}

bool read(const char* path, std::string& text) {
    QFile in(QString::fromLocal8Bit(path));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "page_files: cannot read %s\n", path);
        return false;
    }
    text = in.readAll().toStdString();
    return true;
}

int write_html(const char* template_path, const char* script_path, const char* output) {
    std::string html, script;
    if (!read(template_path, html) || !read(script_path, script)) return 1;
    if (script.find("</script") != std::string::npos) {
        std::fprintf(stderr, "page_files: %s would end its own <script> element\n", script_path);
        return 1;
    }
    const std::vector<Layout> all = layouts();
    const std::pair<const char*, std::string> pieces[] = {
        {"@LAYOUTS@", layout_rules(all)},
        {"@PROGRAMS@", program_layouts(all)},
        {"@PROGRAM_LINKS@", program_links()},
        {"@KEYS@", key_buttons(all)},
        {"@SCRIPT@", script}};
    for (const auto& [marker, piece] : pieces)
        if (!replace(html, marker, piece)) {
            std::fprintf(stderr, "page_files: no %s in %s\n", marker, template_path);
            return 1;
        }
    QFile out(QString::fromLocal8Bit(output));
    if (!out.open(QIODevice::WriteOnly) || out.write(html.data(), qint64(html.size())) != qint64(html.size())) {
        std::fprintf(stderr, "page_files: cannot write %s\n", output);
        return 1;
    }
    return 0;
}

int write_png(const char* bmp, const char* output) {
    const QImage image(QString::fromLocal8Bit(bmp));
    if (image.isNull()) {
        std::fprintf(stderr, "page_files: cannot read the picture %s\n", bmp);
        return 1;
    }
    QImageWriter writer(QString::fromLocal8Bit(output), "png");
    writer.setQuality(0); // PNG's strongest compression
    if (!writer.write(image)) {
        std::fprintf(stderr, "page_files: cannot write %s: %s\n", output,
                     writer.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "html" && argc == 5) return write_html(argv[2], argv[3], argv[4]);
    if (mode == "png" && argc == 4) return write_png(argv[2], argv[3]);
    std::fprintf(stderr, "usage: page_files html TEMPLATE SCRIPT OUTPUT\n       page_files png BMP OUTPUT\n");
    return 2;
}
