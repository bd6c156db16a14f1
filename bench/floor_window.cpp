// The floor for start-up time and memory: a minimal Qt 6 window with the same
// kinds of controls as the keypad window, and nothing else (no pictures, no
// sound, no keypad logic), in variant 2's layout. Prints the time of its
// first frame, then quits.

#include "bench/first_frame.h"
#include "window/disposition.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const window::Disposition& d = window::disposition_2;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    layout->addWidget(scroll);
    auto* form = new QWidget;
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    (new QLabel(form))->setGeometry(d.image1);
    for (std::size_t i = 0; i < d.keys.size(); ++i) {
        auto* key = new QToolButton(form);
        key->setText(QString::number(i + 1));
        key->setGeometry(d.key(i));
    }
    (new QLabel(form))->setGeometry(d.image2);
    (new QLineEdit(form))->setGeometry(d.programme);
    (new QPushButton("Quitter", form))->setGeometry(d.quitter);
    (new QLineEdit("Edit1", form))->setGeometry(d.edit1);
    (new QLineEdit("Edit2", form))->setGeometry(d.edit2);
    (new QToolButton(form))->setGeometry(d.son);
    (new QPushButton("arrêt moteur", form))->setGeometry(d.arret_moteur);
    QRect extent;
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        extent |= child->geometry();
    form->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
    window.setGeometry(d.fenetre);
    bench::FirstFrame first(&window, [] {
        bench::report_first_frame();
        QCoreApplication::quit();
    });
    window.show();
    return app.exec();
}
