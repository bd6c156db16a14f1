// Draws each program's window into a PNG file, for the README:
//   pavenor-screenshot OUTPUT_FOLDER [SCALE]
// Runs on any Qt platform, offscreen included; the window is drawn without
// the desktop's frame. The factory code is entered first, to show the dashboard.
// One picture per window: a program whose variant and layout an earlier row of
// the programs' table already showed is left out.
//
//   pavenor-screenshot --layout PROGRAM
// prints, for scripts that click on the real window, one line a fact:
//   title TITLE            the application's title, which its error boxes carry
//   variant N
//   window X Y W H         its place on the screen
//   CONTROL X Y W H        each control, in window coordinates; a key is "key"
//                          and its caption, the others go by their object name
//   factory KEY...         the keys that enter the factory code
// The window is built and shown offscreen, on SDL's silent driver.

#include "window/programs.h"
#include "window/disposition_qt.h"
#include "window/testing/drive.h"
#include "window/startup/program.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScrollArea>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void print_rect(const QString& name, QRect r) {
    std::printf("%s %d %d %d %d\n", qPrintable(name), r.x(), r.y(), r.width(), r.height());
}

int print_layout(int argc, char** argv, const char* name) {
    const window::Programme* p = window::programme(name);
    if (p == nullptr) {
        std::fprintf(stderr, "pavenor-screenshot: no program %s\n", name);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    QApplication app(argc, argv);
    window::TPavenor pavenor(p->variante, p->disposition, {p->titre(), window::sound_folder()});
    pavenor.show(); // lays the form out in the window
    QApplication::processEvents();
    std::printf("title %s\nvariant %d\n", qPrintable(p->titre()), p->variante.numero);
    print_rect("window", window::qrect(p->disposition.fenetre));
    const QWidget* form = pavenor.findChild<QScrollArea*>()->widget();
    for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto* key = qobject_cast<window::KeyButton*>(control);
        print_rect(key ? "key" + key->text() : control->objectName(),
                   QRect(control->mapTo(&pavenor, QPoint(0, 0)), control->size()));
    }
    std::printf("factory %s\n", qPrintable(window::factory_keys(p->variante).join(' ')));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--layout") == 0) return print_layout(1, argv, argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: pavenor-screenshot OUTPUT_FOLDER [SCALE]\n"
                             "       pavenor-screenshot --layout PROGRAM\n");
        return 2;
    }
    if (argc > 2) qputenv("QT_SCALE_FACTOR", argv[2]);
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString suffix = argc > 2 ? QString("@%1x").arg(argv[2]) : QString();
    std::vector<const window::Programme*> shown;
    for (const window::Programme& p : window::programmes()) {
        const bool same_window = std::any_of(shown.begin(), shown.end(), [&](auto* s) {
            return &s->variante == &p.variante && &s->disposition == &p.disposition;
        });
        if (same_window) continue;
        shown.push_back(&p);
        window::TPavenor pavenor(p.variante, p.disposition, {p.titre(), window::sound_folder()});
        pavenor.show();
        window::enter_factory_code(pavenor);
        QApplication::processEvents();
        const QString file = out.filePath(QString("%1%2.png").arg(p.nom_qt(), suffix));
        if (!pavenor.grab().save(file)) {
            std::fprintf(stderr, "pavenor-screenshot: cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}
