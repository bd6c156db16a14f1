// Where there are no POSIX processes and serial ports (or PAVENOR_BOARD_LINK
// is off), there is no board: the window refuses --board when it opens, and
// works as without it.
#include "window/board_link.h"

namespace window {

QValidator::State LinkTextValidator::validate(QString&, int&) const {
    return Acceptable;
}

QString board_name(const BoardSettings& settings) {
    return settings.device;
}

QString firmware_image(const QString&, const keypad::Variante&, const QString&) {
    return {};
}

void QemuEnd::operator()(session::transport::Qemu*) const {}

BoardLink::BoardLink(const BoardSettings& settings, const keypad::Variante& variante, QObject* parent)
    : QObject(parent), settings_(settings), variant_(variante.numero) {
    throw BoardError("La carte n'est pas prise en charge sur ce système");
}

BoardLink::~BoardLink() = default;
void BoardLink::send(std::string_view, bool) {}
void BoardLink::close(bool) {}
int BoardLink::qemu_pid() const {
    return -1;
}

BoardPanel::BoardPanel(const keypad::Variante& variante, const BoardSettings& settings,
                       keypad::Host& host, QObject* parent)
    : QObject(parent), variante_(variante), host_(host), emulated_(settings.emulated()),
      link_(new BoardLink(settings, variante, this)) {}

void BoardPanel::keep_time(std::function<void(const session::Action&)>) {}

void BoardPanel::press(const keypad::Touche&, keypad::Bouton) {}
void BoardPanel::release() {}
void BoardPanel::typed(std::string_view) {}
void BoardPanel::field_edited(keypad::Champ) {}
void BoardPanel::stop() {}
void BoardPanel::quit() {}

} // namespace window
