#include "session/state.h"

#include <charconv>
#include <cstring>

namespace session {

namespace {

class Line {
  public:
    explicit Line(const char* field) {
        add("state ");
        add(field);
    }
    Line& add(std::string_view text) {
        std::memcpy(end_, text.data(), text.size());
        end_ += text.size();
        return *this;
    }
    Line& number(long long value) {
        *end_++ = ' ';
        end_ = std::to_chars(end_, text_ + sizeof text_, value).ptr;
        return *this;
    }
    std::string_view view() const { return {text_, std::size_t(end_ - text_)}; }

  private:
    // The longest line: five slots of 16 bits after "state chiffres".
    char text_[64];
    char* end_ = text_;
};

} // namespace

void write_state(const keypad::Keypad& keypad, LineWriter write, void* context) {
    const keypad::EtatSaisie& e = keypad.etat();
    const auto line = [&](const char* field, auto value) {
        write(context, Line(field).number(static_cast<long long>(value)).view());
    };
    line("touche_appuyee", e.touche_appuyee);
    line("touche_memorisee", e.touche_memorisee);
    line("touche_validee", e.touche_validee);
    Line slots("chiffres");
    for (int k = 0; k < keypad.variante().N; ++k)
        slots.number(e.chiffres[k]);
    write(context, slots.view());
    line("rang", e.rang);
    line("code_saisi", e.code_saisi);
    line("code_demarrage", e.code_demarrage);
    line("nouveau_code", e.nouveau_code);
    line("mode_changement", e.mode_changement);
    line("ancien_code_valide", e.ancien_code_valide);
    line("delai_ecoule", e.delai_ecoule);
    line("compteur_tempo", e.compteur_tempo);
    line("duree_tempo", e.duree_tempo);
    line("nb_erreurs", e.nb_erreurs);
}

} // namespace session
