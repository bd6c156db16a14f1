// Draws each program's window into a PNG file, for the README:
//   pavenor-screenshot OUTPUT_FOLDER [SCALE]
// Runs on any Qt platform, offscreen included; the window is drawn without
// the desktop's frame. The factory code is entered first, to show the dashboard.

#include "window/drive.h"
#include "window/program.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pavenor-screenshot OUTPUT_FOLDER [SCALE]\n");
        return 2;
    }
    if (argc > 2) qputenv("QT_SCALE_FACTOR", argv[2]);
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString suffix = argc > 2 ? QString("@%1x").arg(argv[2]) : QString();
    struct Shot {
        const char* program;
        const keypad::Variante& variante;
        const window::Disposition& disposition;
    };
    for (const Shot& shot :
         {Shot{"scooter", keypad::variante_2, window::disposition_2},
          Shot{"pavenor_1", keypad::variante_1, window::disposition_1}}) {
        window::TPavenor pavenor(shot.variante, shot.disposition,
                                 {window::application_title(shot.program), window::sound_folder()});
        pavenor.show();
        window::enter_factory_code(pavenor);
        QApplication::processEvents();
        const QString file = out.filePath(QString("%1%2.png").arg(shot.program, suffix));
        if (!pavenor.grab().save(file)) {
            std::fprintf(stderr, "pavenor-screenshot: cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}
