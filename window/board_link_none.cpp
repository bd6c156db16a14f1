// Where there are no POSIX processes and serial ports (or PAVENOR_BOARD_LINK
// is off), there is no board: the window refuses --board when it opens, and
// works as without it.
#include "window/board_link.h"

namespace session {
class BoardConnection {};
} // namespace session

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

BoardPanel::BoardPanel(const keypad::Variante& variante, const BoardSettings& settings, keypad::Host&,
                       QObject* parent)
    : QObject(parent), variant_(variante.numero), serial_(!settings.emulated()) {
    throw BoardError("La carte n'est pas prise en charge sur ce système");
}

BoardPanel::~BoardPanel() = default;
bool BoardPanel::live() const {
    return false;
}
int BoardPanel::qemu_pid() const {
    return -1;
}
std::int64_t BoardPanel::time() const {
    return 0;
}
void BoardPanel::play_at(std::optional<std::int64_t>) {}
void BoardPanel::ping() {}
void BoardPanel::keep_time(std::function<void(const session::Action&)>) {}
void BoardPanel::press(const keypad::Touche&, keypad::Bouton) {}
void BoardPanel::release() {}
void BoardPanel::typed(std::string_view) {}
void BoardPanel::field_edited(keypad::Champ) {}
void BoardPanel::stop() {}
void BoardPanel::quit() {}

} // namespace window
