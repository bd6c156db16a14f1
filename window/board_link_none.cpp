// Where there are no POSIX processes and serial ports, there is no board: the
// window refuses --board when it opens, and works as without it.
#include "window/board_link.h"

namespace window {

QValidator::State LinkTextValidator::validate(QString&, int&) const {
    return Acceptable;
}

QString firmware_image(const QString&, const keypad::Variante&) {
    return {};
}

BoardLink::BoardLink(const BoardSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    throw BoardError("La carte n'est pas prise en charge sur ce système");
}

BoardLink::~BoardLink() = default;
void BoardLink::send(std::string_view) {}
void BoardLink::watch_silence() {}
void BoardLink::close() {}

BoardPanel::BoardPanel(const keypad::Variante& variante, const BoardSettings& settings,
                       keypad::Host& host, QObject* parent)
    : QObject(parent), variante_(variante), host_(host), emulated_(settings.emulated()),
      link_(new BoardLink(settings, this)) {}

void BoardPanel::press(const keypad::Touche&, keypad::Bouton) {}
void BoardPanel::release() {}
void BoardPanel::typed(std::string_view) {}
void BoardPanel::field_edited(keypad::Champ) {}
void BoardPanel::stop() {}
void BoardPanel::quit() {}

} // namespace window
