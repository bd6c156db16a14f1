// The floor for start-up time and memory: a minimal Qt 6 window with the same
// kinds of controls as the keypad window, and nothing else (no pictures, no
// sound, no keypad logic). Prints the time of its first frame, then quits.

#include "bench/first_frame.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    layout->addWidget(scroll);
    auto* form = new QWidget;
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    form->setMinimumSize(585, 401);
    (new QLabel(form))->setGeometry(64, 64, 521, 137);
    for (int i = 0; i < 5; ++i) {
        auto* key = new QToolButton(form);
        key->setText(QString::number(i + 1));
        key->setGeometry(120 + 88 * i, 96, 49, 49);
    }
    (new QLabel(form))->setGeometry(272, 200, 289, 201);
    (new QLineEdit(form))->setGeometry(16, 8, 33, 21);
    (new QPushButton("Quitter", form))->setGeometry(16, 8, 81, 33);
    (new QLineEdit("Edit1", form))->setGeometry(64, 200, 121, 21);
    (new QLineEdit("Edit2", form))->setGeometry(64, 224, 121, 21);
    (new QToolButton(form))->setGeometry(400, 16, 29, 33);
    (new QPushButton("arrêt moteur", form))->setGeometry(88, 320, 75, 25);
    window.setGeometry(136, 131, 702, 529);
    bench::FirstFrame first(&window, [] {
        bench::report_first_frame();
        QCoreApplication::quit();
    });
    window.show();
    return app.exec();
}
